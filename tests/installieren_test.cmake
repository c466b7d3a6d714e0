# Installs the build tree into an empty prefix and checks that exactly the
# expected files land there, that the installed command runs, and that the
# menu entry passes the desktop's own validator.
# Called by ctest with BAU (build tree), ZIEL (prefix), QUELLE (source tree)
# FENSTER (1 when the window is built), ANSICHT (1 when the simulator view
# is) and MAN (1 when the man pages are).

function(fehler text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${ZIEL}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BAU}" --prefix "${ZIEL}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fehler("cmake --install failed: ${rc}")
endif()

set(erwartet bin/ostrelctl)
if(FENSTER)
  list(APPEND erwartet bin/ostrel share/applications/ostrel.desktop
       share/icons/hicolor/scalable/apps/ostrel.svg)
endif()
if(ANSICHT)
  list(APPEND erwartet bin/ostrelsim)
endif()
# The completion, the documents and, when help2man was there (MAN), a man
# page for each program built; the example profiles when the source has any.
list(APPEND erwartet share/bash-completion/completions/ostrelctl
     share/doc/ostrel/README.md share/doc/ostrel/copyright share/doc/ostrel/changelog.gz)
file(GLOB dokumente RELATIVE "${QUELLE}" "${QUELLE}/docs/*.md" "${QUELLE}/docs/*.png" "${QUELLE}/docs/*.svg")
list(TRANSFORM dokumente PREPEND share/doc/ostrel/)
file(GLOB profile RELATIVE "${QUELLE}/profiles" "${QUELLE}/profiles/*.toml")
list(TRANSFORM profile PREPEND share/ostrel/profiles/)
list(APPEND erwartet ${dokumente} ${profile})
if(MAN)
  foreach(p IN LISTS erwartet)
    if(p MATCHES "^bin/(.*)")
      list(APPEND erwartet share/man/man1/${CMAKE_MATCH_1}.1.gz)
    endif()
  endforeach()
endif()
file(GLOB_RECURSE installiert RELATIVE "${ZIEL}" "${ZIEL}/*")
list(SORT erwartet)
list(SORT installiert)
if(NOT installiert STREQUAL erwartet)
  fehler("installed: ${installiert}\nexpected: ${erwartet}")
endif()

execute_process(COMMAND "${ZIEL}/bin/ostrelctl" --help RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  fehler("installed ostrelctl --help: ${rc}")
endif()

# The entry is checked even where the window is not built, so that it is
# never shipped broken.
find_program(PRUEFER desktop-file-validate REQUIRED)
execute_process(COMMAND "${PRUEFER}" "${QUELLE}/desktop/ostrel.desktop"
                RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE aus)
if(NOT rc EQUAL 0 OR NOT aus STREQUAL "")
  fehler("desktop-file-validate: ${rc}\n${aus}")
endif()
