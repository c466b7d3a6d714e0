# Decodes the trace of a 1000-step move with sigrok's stepper_motor decoder,
# as a user checking the machine with a logic-analyser tool would. The
# decoder annotates from one step to the next, so 1000 steps give 999
# positions, the last one 999.
# Called by ctest with CTL (the ostrelctl program) and WORK_DIR (a folder of
# its own).

find_program(SIGROK sigrok-cli REQUIRED)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(vcd "${WORK_DIR}/t.vcd")

execute_process(COMMAND "${CTL}" --driver=sim "--trace=${vcd}" move 1000 0 0
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ostrelctl: ${rc}\n${err}")
endif()

# sigrok samples a dump at a fixed rate, 1 GHz for a 1 ns timescale; 10 ns
# samples keep the sample count small and still resolve the shortest low
# phase of a clock line (a cycle that starts at once after a late one).
function(decode step direction result)
  execute_process(COMMAND "${SIGROK}" -I vcd:downsample=100 -i "${vcd}"
                          -P stepper_motor:step=${step}:dir=${direction} -A stepper_motor=position
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "sigrok-cli: ${rc}\n${err}")
  endif()
  string(REGEX MATCHALL "stepper_motor-1: -?[0-9]+ steps" lines "${out}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

decode(X_STEP X_DIR x)
list(LENGTH x n)
if(NOT n EQUAL 999)
  message(FATAL_ERROR "X: ${n} positions, expected 999")
endif()
list(GET x -1 last)
if(NOT last STREQUAL "stepper_motor-1: 999 steps")
  message(FATAL_ERROR "X: the last position reads '${last}'")
endif()

decode(Y_STEP Y_DIR y)
if(NOT y STREQUAL "")
  message(FATAL_ERROR "Y never stepped, yet sigrok read: ${y}")
endif()
