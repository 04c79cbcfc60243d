# The libraries of the Linux build, taken from Debian's packages for the mingw
# cross build:
#   nlohmann/json  header-only: its headers are copied into a folder of their
#                  own, so that no other header of the build host comes along;
#   cpp-httplib    Debian's package carries only declarations, so the full
#                  header comes from Debian's source package of the same version
#                  (tools/ci/httplib-source.sh fetches it once into the build tree);
#   GoogleTest     built from Debian's sources in /usr/src/googletest.
set(deps_include ${PROJECT_BINARY_DIR}/mingw-deps/include)

if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json headers not found: install nlohmann-json3-dev")
endif()
file(COPY /usr/include/nlohmann DESTINATION ${deps_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${deps_include})

set(httplib_dir ${PROJECT_BINARY_DIR}/mingw-deps/httplib)
if(NOT EXISTS ${httplib_dir}/httplib.h)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/ci/httplib-source.sh ${httplib_dir}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0 OR NOT EXISTS ${httplib_dir}/httplib.h)
    message(FATAL_ERROR "could not get cpp-httplib's full header from Debian's source package")
  endif()
endif()
# Named as the Linux build's pkg-config target, so that the core links it the same way.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${httplib_dir}
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")

if(OSTRANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/mingw-deps/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(TARGET ${lib} AND NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
