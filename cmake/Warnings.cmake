# Warning flags applied to the project's own targets (never to third-party code).
function(ostrane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${OSTRANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wno-sign-conversion $<$<BOOL:${OSTRANE_WERROR}>:-Werror>)
  endif()
endfunction()
