# The manual pages as man shows them: no warning of man or groff at the
# usual width, and every option each program's --help names present in
# the page, each quillark-dat command's options in that command's section.
#   cmake -DUPDATE=... -DDAT=... -DPAGES=DIR -P this file
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
  set(errors "${err}" PARENT_SCOPE)
endfunction()

# The options `help` names: "-C", "--folder", ...
function(options_of help out)
  string(REPLACE "[" " " help "${help}")
  string(REGEX MATCHALL "[ (|,\n]--?[A-Za-z][A-Za-z0-9-]*" found "${help}")
  list(TRANSFORM found REPLACE "^[ (|,\n]" "")
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The page as man shows it, in ASCII; at a width no line reaches, so that
# no option is broken across lines.
function(shown page out)
  run(${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=1000 man -E ascii -l "${page}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(expect_options options text where)
  foreach(option IN LISTS options)
    string(FIND "${text}" "${option}" at)
    if(at EQUAL -1)
      fail("${where} does not name ${option}")
      set(failures "${failures}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

foreach(page quillark-update.1 quillark-dat.1)
  run(${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 man --warnings -E ascii -l "${PAGES}/${page}")
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    fail("man --warnings -l ${page}: status ${status}: ${errors}")
  endif()
endforeach()

shown("${PAGES}/quillark-update.1" update_page)
run("${UPDATE}" --help)
options_of("${output}" update_options)
if(NOT "--choose-folder" IN_LIST update_options)
  fail("no options found in quillark-update --help: ${output}")
endif()
expect_options("${update_options}" "${update_page}" "quillark-update.1")

shown("${PAGES}/quillark-dat.1" dat_page)
run("${DAT}" --help)
options_of("${output}" dat_options)
expect_options("${dat_options}" "${dat_page}" "quillark-dat.1")
string(REGEX MATCHALL "\n  [a-z]+ " commands "${output}")
if(NOT commands)
  fail("no commands in quillark-dat --help")
endif()
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  string(TOUPPER "${command}" heading)
  # The command's section: from its heading to the next heading.
  if(NOT dat_page MATCHES "\nCOMMAND ${heading}\n(([^\n]*\n)*)")
    fail("quillark-dat.1 has no section COMMAND ${heading}")
    continue()
  endif()
  set(section "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n[A-Z][^\n]*\n.*" "" section "${section}")
  run("${DAT}" ${command} --help)
  options_of("${output}" command_options)
  expect_options("${command_options}" "${section}" "the section COMMAND ${heading}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} fault(s) in the manual pages")
endif()
message(STATUS "both pages are clean and name every option")
