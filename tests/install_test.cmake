# Installs the build tree into an empty prefix and checks that exactly the
# expected files land there, that the installed command runs, and that the
# menu entry passes the desktop's own validator.
# Called by ctest with BAU (build tree), ZIEL (prefix), QUELLE (source tree)
# FENSTER (1 when the window is built) and ANSICHT (1 when the simulator view
# is).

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
