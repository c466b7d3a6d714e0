# Installs the build tree into an empty prefix and checks that exactly the
# expected files land there, that the installed command runs, and that the
# menu entry passes the desktop's own validator.
# Called by ctest with BUILD_DIR (build tree), PREFIX (prefix), SOURCE_DIR (source tree)
# WITH_WINDOW (1 when the window is built), WITH_VIEW (1 when the simulator view
# is) and WITH_MAN (1 when the man pages are).

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fail("cmake --install failed: ${rc}")
endif()

set(expected bin/ostrelctl)
if(WITH_WINDOW)
  list(APPEND expected bin/ostrel share/applications/ostrel.desktop
       share/icons/hicolor/scalable/apps/ostrel.svg)
endif()
if(WITH_VIEW)
  list(APPEND expected bin/ostrelsim)
endif()
# The completion, the documents and, when help2man was there (WITH_MAN), a man
# page for each program built; the example profiles when the source has any,
# and the example programs the documents run.
list(APPEND expected share/bash-completion/completions/ostrelctl
     share/doc/ostrel/README.md share/doc/ostrel/copyright share/doc/ostrel/changelog.gz)
file(GLOB documents RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*.md" "${SOURCE_DIR}/docs/*.png" "${SOURCE_DIR}/docs/*.svg")
list(TRANSFORM documents PREPEND share/doc/ostrel/)
file(GLOB profiles RELATIVE "${SOURCE_DIR}/profiles" "${SOURCE_DIR}/profiles/*.toml")
list(TRANSFORM profiles PREPEND share/ostrel/profiles/)
file(GLOB programme RELATIVE "${SOURCE_DIR}/docs" "${SOURCE_DIR}/docs/*.ngc")
list(TRANSFORM programme PREPEND share/ostrel/examples/)
list(APPEND expected ${documents} ${profiles} ${programme})
if(WITH_MAN)
  foreach(p IN LISTS expected)
    if(p MATCHES "^bin/(.*)")
      list(APPEND expected share/man/man1/${CMAKE_MATCH_1}.1.gz)
    endif()
  endforeach()
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  fail("installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${PREFIX}/bin/ostrelctl" --help RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fail("installed ostrelctl --help: ${rc}")
endif()

# The entry is checked even where the window is not built, so that it is
# never shipped broken.
find_program(VALIDATOR desktop-file-validate REQUIRED)
execute_process(COMMAND "${VALIDATOR}" "${SOURCE_DIR}/desktop/ostrel.desktop"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  fail("desktop-file-validate: ${rc}\n${out}")
endif()
