# Installs the backend component into a fresh folder and checks the layout: the
# backend under its target-qualified name, runnable, and a manifest beside it
# holding the digest of exactly the installed file.
# Run as: cmake -DBUILD=<build dir> -DPREFIX=<folder> -DNAME=<installed name> -P install_layout.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" --component backend
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
set(exe "${PREFIX}/binaries/${NAME}")
if(NOT EXISTS "${exe}" OR IS_DIRECTORY "${exe}")
  message(FATAL_ERROR "missing ${exe}")
endif()
file(SHA256 "${exe}" digest)
file(READ "${PREFIX}/backend.manifest.json" manifest)
string(JSON recorded GET "${manifest}" sha256)
if(NOT recorded STREQUAL digest)
  message(FATAL_ERROR "manifest holds ${recorded}, the installed backend hashes to ${digest}")
endif()
# Runnable: it starts, and leaves at once with the status it is told.
execute_process(COMMAND ${CMAKE_COMMAND} -E env OSTRANE_DEMO_EXIT_AT_START=7 OSTRANE_DEMO_RECORD= "${exe}"
                RESULT_VARIABLE run_status)
if(NOT run_status EQUAL 7)
  message(FATAL_ERROR "the installed backend did not run: ${run_status}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "install layout ok: ${digest}")
