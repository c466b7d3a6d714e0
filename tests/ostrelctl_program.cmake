# The ostrelctl program itself, as a script calls it: exit status and
# standard output, and progress only when standard output is a terminal
# (script(1) gives it one). Called by ctest with CTL (the program).

function(run expected)
  execute_process(COMMAND "${CTL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected)
    message(FATAL_ERROR "ostrelctl ${ARGN}: exit status ${rc}, expected ${expected}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(0 --driver=sim inputs)
run(1 --driver=ppdev inputs)
run(1 --driver=sim --address=378 inputs)
run(2 --driver=sim move 1 2)
if(NOT out STREQUAL "")
  message(FATAL_ERROR "bad usage printed on standard output: ${out}")
endif()
run(2 --driver=sim move 1 2 3000000000)
run(3 --driver=sim --sim-e1=low wait-e1 --timeout=0.01)

# A move of 0.6 s: progress would show after 0.3 s on a terminal.
set(motion --driver=sim move 600 0 0 --start=1000 --work=1000)
run(0 ${motion})
string(FIND "${out}" "steps/s" p)
if(NOT p EQUAL -1)
  message(FATAL_ERROR "progress on a pipe:\n${out}")
endif()

find_program(SCRIPT script REQUIRED)
list(JOIN motion " " command)
execute_process(COMMAND "${SCRIPT}" -qec "'${CTL}' ${command}" /dev/null
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" " of 600 steps, " p)
if(NOT rc EQUAL 0 OR p EQUAL -1)
  message(FATAL_ERROR "no progress on a terminal (${rc}):\n${out}${err}")
endif()
