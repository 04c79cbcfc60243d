# OSTRANE_SANITIZE=address gives AddressSanitizer with UndefinedBehaviorSanitizer;
# OSTRANE_SANITIZE=thread gives ThreadSanitizer. Applied to everything built here.
# The vptr check is left out: inline libstdc++ code instantiated in our
# executable (shared_ptr's release) is also called by the WebKit libraries on
# their own objects, built without the type information the check reads, and it
# would stop the shell on objects that are fine.
if(OSTRANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
elseif(OSTRANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OSTRANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OSTRANE_SANITIZE must be address, thread or empty")
endif()
