# Writes one man page from a program's --help with help2man, gzipped as
# Debian wants it (gzip -9n: no name, no time stamp). For ostrelctl the page
# also gets a COMMANDS section from each command's own --help, so neither the
# summary nor a command's page can drift from what the program prints.
# Called at build time with
#   PROGRAM   the built program         NAME     the line for NAME
#   VERSION   the project's version     INCLUDE  the hand-written sections (help2man -i)
#   OUT       the .1.gz to write        COMMANDS ON to add the COMMANDS section
#   HELP2MAN, GZIP  the tools

function(fehler text)
  message(FATAL_ERROR "manpage: ${text}")
endfunction()

# Text to roff: backslashes escaped, a line that starts with a dot or quote
# protected, hyphens as the minus signs options need.
function(roff text ergebnis)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${ergebnis} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(stamm "${OUT}" NAME_WE)
get_filename_component(ordner "${OUT}" DIRECTORY)
set(einschub "${ordner}/${stamm}.h2m")
file(READ "${INCLUDE}" handgeschrieben)
set(erzeugt "")

if(COMMANDS)
  execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE hilfe)
  if(NOT rc EQUAL 0)
    fehler("${PROGRAM} --help: ${rc}")
  endif()
  # The commands are the first words of the lines after "Commands:".
  string(REGEX REPLACE ".*\nCommands:\n" "" liste "${hilfe}")
  string(REGEX REPLACE "\n\n.*" "" liste "${liste}")
  string(REGEX MATCHALL "(^|\n)  [a-z0-9-]+" befehle "${liste}")
  if(befehle STREQUAL "")
    fehler("no commands in ${PROGRAM} --help")
  endif()
  set(erzeugt "[COMMANDS]\nEach command's own text, as `ostrelctl COMMAND --help' prints it.\n")
  foreach(b IN LISTS befehle)
    string(STRIP "${b}" b)
    execute_process(COMMAND "${PROGRAM}" ${b} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text)
    if(NOT rc EQUAL 0)
      fehler("${PROGRAM} ${b} --help: ${rc}")
    endif()
    # "usage: ostrelctl [OPTIONS] move X Y Z ..." gives the tag; the closing
    # pointer to the global options is said once above.
    string(REGEX MATCH "^usage: ostrelctl \\[OPTIONS\\] ([^\n]*)" _ "${text}")
    set(aufruf "${CMAKE_MATCH_1}")
    # (REGEX REPLACE would apply its ^ again after each cut.)
    string(FIND "${text}" "\n\n" ende)
    math(EXPR ende "${ende} + 2")
    string(SUBSTRING "${text}" ${ende} -1 rest)
    string(REPLACE "\nThe global options are listed by ostrelctl --help.\n" "" rest "${rest}")
    string(STRIP "${rest}" rest)
    roff("${aufruf}" aufruf)
    roff("${rest}" rest)
    # Paragraphs of the help stay paragraphs, inside the tagged item.
    string(REPLACE "\n\n" "\n.IP\n" rest "${rest}")
    string(APPEND erzeugt ".TP\n.B ${aufruf}\n${rest}\n")
  endforeach()
endif()

file(WRITE "${einschub}" "${erzeugt}${handgeschrieben}")
# help2man takes the SYNOPSIS from a line starting "Usage:"; the programs
# write "usage:". A stand-in of the same name writes it as help2man wants.
set(stellvertreter "${ordner}/help2man/${stamm}")
file(WRITE "${stellvertreter}" "#!/bin/sh\n\"${PROGRAM}\" \"$@\" | sed 's/^usage:/Usage:/'\n")
file(CHMOD "${stellvertreter}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--version-string=${VERSION}" "--name=${NAME}"
          --section=1 "--include=${einschub}" "--output=${ordner}/${stamm}.1" "${stellvertreter}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fehler("help2man ${PROGRAM}: ${rc}\n${err}")
endif()
file(REMOVE "${OUT}")
execute_process(COMMAND "${GZIP}" -9n "${ordner}/${stamm}.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fehler("gzip ${stamm}.1: ${rc}")
endif()
