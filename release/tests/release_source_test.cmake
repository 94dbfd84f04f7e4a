# The build's choice of a data file's source, on folders made for each case:
#   cmake -DSOURCE_SCRIPT=.../release_source.cmake -DWORK=DIR -P this file
# A case that must stop the configuration runs in a child cmake, whose
# failure and message are the result.
cmake_minimum_required(VERSION 3.25)

# Each case: its label | the files its folder holds, separated by commas |
# the file chosen, or words of the stop's message.
set(cases
  "data file alone|FDCard.dat|FDCard.dat"
  "JSON alone|FDCard.json|FDCard.json"
  "both|FDCard.dat,FDCard.json|both"
  "neither|FDGoal.dat|no source"
  "another letter case|fdcard.DAT|no source")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 label)
  list(GET parts 1 files)
  list(GET parts 2 expected)
  string(REPLACE "," ";" files "${files}")
  set(folder "${WORK}/${label}")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  foreach(name IN LISTS files)
    file(WRITE "${folder}/${name}" "")
  endforeach()
  file(WRITE "${folder}/choose.cmake"
    "include(\"${SOURCE_SCRIPT}\")\n"
    "quillark_release_source(\"${folder}\" FD Card chosen)\n"
    "message(STATUS \"chosen: \${chosen}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${folder}/choose.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected MATCHES "\\.(dat|json)$")
    if(NOT status EQUAL 0 OR NOT out MATCHES "chosen: ${folder}/${expected}")
      message(SEND_ERROR "${label}: expected ${expected}, got status ${status}: ${out}${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0 OR NOT err MATCHES "${expected}")
    message(SEND_ERROR "${label}: expected a stop saying \"${expected}\", got status ${status}: ${out}${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "every case chose as expected")
