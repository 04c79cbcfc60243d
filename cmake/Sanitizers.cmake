# OSTRANE_SANITIZE=address gives AddressSanitizer with UndefinedBehaviorSanitizer;
# OSTRANE_SANITIZE=thread gives ThreadSanitizer. Applied to everything built here.
if(OSTRANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OSTRANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OSTRANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OSTRANE_SANITIZE must be address, thread or empty")
endif()
