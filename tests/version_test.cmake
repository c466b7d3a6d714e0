# Every program says the project's version with --version, GNU style, and
# exits 0. Called by ctest with PROGRAMME (paths) and VERSION.

foreach(programm IN LISTS PROGRAMME)
  get_filename_component(name "${programm}" NAME)
  execute_process(COMMAND "${programm}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT aus STREQUAL "${name} ${VERSION}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${name} --version: exit status ${rc}\n${aus}${err}")
  endif()
endforeach()
