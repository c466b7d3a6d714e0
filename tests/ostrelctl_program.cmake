# The ostrelctl program itself, as a script calls it: exit status and
# standard output, and progress only when standard output is a terminal
# (script(1) gives it one). Called by ctest with CTL (the program).

function(lauf erwartet)
  execute_process(COMMAND "${CTL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE err)
  if(NOT rc EQUAL erwartet)
    message(FATAL_ERROR "ostrelctl ${ARGN}: exit status ${rc}, expected ${erwartet}\n${aus}${err}")
  endif()
  set(aus "${aus}" PARENT_SCOPE)
endfunction()

lauf(0 --driver=sim inputs)
lauf(1 --driver=ppdev inputs)
lauf(1 --driver=sim --address=378 inputs)
lauf(2 --driver=sim move 1 2)
if(NOT aus STREQUAL "")
  message(FATAL_ERROR "bad usage printed on standard output: ${aus}")
endif()
lauf(2 --driver=sim move 1 2 3000000000)
lauf(3 --driver=sim --sim-e1=low wait-e1 --timeout=0.01)

# A move of 0.6 s: progress would show after 0.3 s on a terminal.
set(bewegung --driver=sim move 600 0 0 --start=1000 --work=1000)
lauf(0 ${bewegung})
string(FIND "${aus}" "steps/s" p)
if(NOT p EQUAL -1)
  message(FATAL_ERROR "progress on a pipe:\n${aus}")
endif()

find_program(SCRIPT script REQUIRED)
list(JOIN bewegung " " befehl)
execute_process(COMMAND "${SCRIPT}" -qec "'${CTL}' ${befehl}" /dev/null
                RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE err)
string(FIND "${aus}" " of 600 steps, " p)
if(NOT rc EQUAL 0 OR p EQUAL -1)
  message(FATAL_ERROR "no progress on a terminal (${rc}):\n${aus}${err}")
endif()
