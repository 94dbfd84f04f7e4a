# Makes quillark-update.1 and quillark-dat.1 in OUT with help2man from the
# programs UPDATE and DAT:
#   cmake -DHELP2MAN=... -DUPDATE=... -DDAT=... -DOUT=DIR -P this file
# quillark-dat's page is made from `quillark-dat --help`, with a section for
# each command its help lists, made from `quillark-dat COMMAND --help`.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# help2man takes a usage's second line ("       quillark-dat --help |
# --version") and the wrapped end of a long one for the description's
# first paragraphs; they go back into the synopsis, a second usage on a line
# of its own.
function(mend_synopsis name)
  set(page "${${name}}")
  while(page MATCHES "\n\\.SH DESCRIPTION\n\\.IP\n([^\n]*)\n(\\.PP\n)?")
    set(whole "${CMAKE_MATCH_0}")
    set(line "${CMAKE_MATCH_1}")
    if(line MATCHES "^quillark")
      set(line ".br\n${line}")
    endif()
    string(REPLACE "${whole}" "\n${line}\n.SH DESCRIPTION\n" page "${page}")
  endwhile()
  set(${name} "${page}" PARENT_SCOPE)
endfunction()

# help2man's page of PROGRAM with OPTIONS, mended, in the variable `output`.
function(page program)
  run(${HELP2MAN} --no-info ${ARGN} "${program}")
  mend_synopsis(output)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The updater's --version names the product ("Quillark Update 1.00"); the
# page is named after the program.
run("${UPDATE}" --version)
string(REGEX MATCH "[^ \n]+\n?$" version "${output}")
string(STRIP "${version}" version)
page("${UPDATE}" --section 1 --version-string "${version}"
  --name "load a card set's release into a Quillark collection")
file(WRITE "${OUT}/quillark-update.1" "${output}")

# The commands, as the tool's help lists them: "  dump     show ...".
run("${DAT}" --help)
string(REGEX MATCH "\nCommands:\n(  [a-z]+ [^\n]*\n)+" listed "${output}")
string(REGEX MATCHALL "\n  [a-z]+ " commands "${listed}")
if(NOT commands)
  message(FATAL_ERROR "no commands in the help of ${DAT}")
endif()

# Each command's section: help2man's page of `quillark-dat COMMAND --help`
# from its synopsis on, the synopsis and the description as paragraphs of
# the section.
set(include "")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  page("${DAT}" --help-option "${command} --help")
  string(FIND "${output}" ".SH SYNOPSIS\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "help2man made no synopsis of ${DAT} ${command} --help")
  endif()
  string(SUBSTRING "${output}" ${at} -1 body)
  string(REPLACE ".SH SYNOPSIS\n" "" body "${body}")
  string(REPLACE ".SH DESCRIPTION\n" ".PP\n" body "${body}")
  if(body MATCHES "\n\\.SH ")
    message(FATAL_ERROR "the page of ${DAT} ${command} --help has sections past its description")
  endif()
  string(APPEND include "[COMMAND ${command}]\n${body}\n")
endforeach()
file(WRITE "${OUT}/quillark-dat.include" "${include}")

page("${DAT}" --section 1 --include "${OUT}/quillark-dat.include"
  --name "look into, check, build and cut Quillark release data files")
file(WRITE "${OUT}/quillark-dat.1" "${output}")
