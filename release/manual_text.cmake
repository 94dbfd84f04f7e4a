# Writes OUT, the manual of quillark-dat as text for authors on Windows:
# the tool's --help, then each command's, as DAT (the Linux-built tool,
# whose texts are the Windows tool's) prints them, with Windows' line ends.
# Fails when a text cannot be had.
set(text "")
foreach(command "" dump check pack export cut preview)
  if(command STREQUAL "")
    set(arguments --help)
    set(heading "quillark-dat")
  else()
    set(arguments ${command} --help)
    set(heading "quillark-dat ${command}")
  endif()
  execute_process(COMMAND "${DAT}" ${arguments} OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${DAT} ${arguments} gave no help (status ${status})")
  endif()
  string(LENGTH "${heading}" length)
  string(REPEAT "=" ${length} rule)
  string(APPEND text "${heading}\n${rule}\n\n${help}\n")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
