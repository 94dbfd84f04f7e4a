# The build's choice of a data file's source, and its finding of the series
# graphic, on folders made for each case:
#   cmake -DSOURCE_SCRIPT=.../release_source.cmake -DWORK=DIR -P this file
# A case that must stop the configuration runs in a child cmake, whose
# failure and message are the result.
cmake_minimum_required(VERSION 3.25)

# Each case: its label | the call | the files its folder holds, separated by
# commas (a name ending in / is a folder) | the file chosen, or words of the
# stop's message.
set(cases
  "data file alone|quillark_release_source|FDCard.dat|FDCard.dat"
  "JSON alone|quillark_release_source|FDCard.json|FDCard.json"
  "both|quillark_release_source|FDCard.dat,FDCard.json|both"
  "neither|quillark_release_source|FDGoal.dat|no source"
  "another letter case|quillark_release_source|fdcard.DAT|no source"
  "graphic|quillark_release_graphic|FD.gif,FDCard.json|FD.gif"
  "no graphic|quillark_release_graphic|FDCard.json|no FD.gif in"
  "graphic in another letter case|quillark_release_graphic|fd.GIF|no FD.gif in"
  "graphic a folder|quillark_release_graphic|FD.gif/|is a folder")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 label)
  list(GET parts 1 call)
  list(GET parts 2 files)
  list(GET parts 3 expected)
  string(REPLACE "," ";" files "${files}")
  set(folder "${WORK}/${label}")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  foreach(name IN LISTS files)
    if(name MATCHES "/$")
      file(MAKE_DIRECTORY "${folder}/${name}")
    else()
      file(WRITE "${folder}/${name}" "")
    endif()
  endforeach()
  if(call STREQUAL "quillark_release_graphic")
    set(arguments "\"${folder}\" FD chosen")
  else()
    set(arguments "\"${folder}\" FD Card chosen")
  endif()
  file(WRITE "${folder}/choose.cmake"
    "include(\"${SOURCE_SCRIPT}\")\n"
    "${call}(${arguments})\n"
    "message(STATUS \"chosen: \${chosen}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${folder}/choose.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected MATCHES "\\.(dat|json|gif)$")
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
