# The build's check that no source of the release sets a collector's own
# field (Card.Quantity, Goal.Achieved):
#   cmake -DSOURCE_DIR=... -DWORK=DIR -DDAT=.../quillark-dat -DCPACK=cpack -P this file
# First the check on its own, a source per case (the data files packed by
# the built tool); then whole configurations of the project on a release
# folder whose Card source sets Quantity: stopped, and passed with
# -DQUILLARK_WITH_COLLECTORS_FIELDS=ON; and cpack in build folders whose
# files were packed under the other choice.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/release/release_source.cmake")

# Each case: its label | the table | the JSON source | words of the finding,
# or nothing when there is none. A case whose label ends in ".dat" is
# checked as the data file packed from its JSON.
set(cases
  "named|Card|{\"keys\": 2, \"columns\": [\"Series\", \"Title\", \"Price\", \"Quantity\"], \"rows\": []}|column 4 \\(Quantity\\) sets Card.Quantity"
  "another letter case|Card|{\"columns\": [\"Series\", \"Title\", \"qUANTITY\"], \"rows\": []}|column 3 \\(qUANTITY\\)"
  "as a text object|Goal|{\"columns\": [\"GoalID\", {\"text\": \"Achieved\"}], \"rows\": []}|sets Goal.Achieved"
  "by position|Card|{\"columns\": [\"Series\", \"Title\", 12], \"rows\": []}|column 3 \\(12, not a name\\)"
  "a key column|Goal|{\"columns\": [\"Achieved\", \"Description\"], \"rows\": []}|"
  "no field of the collector's|Series|{\"columns\": [\"SeriesCD\", 4, \"Quantity\"], \"rows\": []}|"
  "named.dat|Card|{\"keys\": 2, \"columns\": [\"Series\", \"Title\", \"Price\", \"quantity\"], \"rows\": [[\"FD\", \"A\", 1, 2]]}|column 4 \\(quantity\\) sets Card.Quantity"
  "by position.dat|Goal|{\"columns\": [\"GoalID\", \"SortOrder\", {\"int16\": 3}], \"rows\": [[1, 2, true]]}|column 3 \\(not a name\\)"
  "none.dat|Card|{\"keys\": 2, \"columns\": [\"Series\", \"Title\", \"Price\"], \"rows\": [[\"FD\", \"A\", 1]]}|")

set(failures 0)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 label)
  list(GET parts 1 table)
  list(GET parts 2 json)
  list(LENGTH parts length)
  set(expected "")
  if(length GREATER 3)
    list(GET parts 3 expected)
  endif()
  set(source "${WORK}/${label}.json")
  string(REPLACE "\\" "" json "${json}")
  file(WRITE "${source}" "${json}")
  if(label MATCHES "\\.dat$")
    set(packed "${WORK}/${label}/FD${table}.dat")
    file(MAKE_DIRECTORY "${WORK}/${label}")
    execute_process(COMMAND "${DAT}" pack --with-collectors-fields "${source}" "${packed}"
      RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${label}: cannot pack: ${err}")
    endif()
    set(source "${packed}")
  endif()
  quillark_release_collectors_fields("${source}" ${table} found)
  if(expected STREQUAL "" AND NOT found STREQUAL "")
    message(SEND_ERROR "${label}: expected nothing, found \"${found}\"")
    math(EXPR failures "${failures} + 1")
  elseif(NOT expected STREQUAL "" AND NOT found MATCHES "${expected}")
    message(SEND_ERROR "${label}: expected \"${expected}\", found \"${found}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The whole configuration, on the sample release with Quantity in its Card
# source.
set(release "${WORK}/release")
file(COPY "${SOURCE_DIR}/sample/release/" DESTINATION "${release}")
file(READ "${release}/FDCard.json" card)
string(REPLACE "\"Foil\", \"CardText\"]" "\"Foil\", \"Quantity\"]" card "${card}")
file(WRITE "${release}/FDCard.json" "${card}")
string(CONCAT stop "FDCard.json: column 12 \\(Quantity\\) sets Card.Quantity, the collector's own "
  "field: loaded, it overwrites every collector's own value; -DQUILLARK_WITH_COLLECTORS_FIELDS=ON")
foreach(allowed OFF ON)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build-${allowed}"
    -G Ninja -DQUILLARK_TESTS=OFF "-DQUILLARK_RELEASE_DIR=${release}"
    -DQUILLARK_WITH_COLLECTORS_FIELDS=${allowed}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps a message's lines.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(allowed AND NOT status EQUAL 0)
    message(SEND_ERROR "allowed: the configuration stopped: ${err}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT allowed AND (status EQUAL 0 OR NOT err MATCHES "${stop}"))
    message(SEND_ERROR "refused: expected the stop, got status ${status}: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# cpack builds nothing: what it finds in the build folder may have been
# packed under another choice. After a configuration that stopped, it makes
# no archive at all; after one that passed, a data file the choice refuses
# stops it. Each build folder is given what a build with the option would
# have left there: the programs, and the release with Quantity in its Card
# file.
get_filename_component(programs "${DAT}" DIRECTORY)
function(as_built folder)
  file(COPY "${DAT}" "${programs}/quillark-update" DESTINATION "${folder}")
  file(COPY "${release}/FD.gif" DESTINATION "${folder}/release/files")
  foreach(table Goal Series Spell Creature Card)
    execute_process(COMMAND "${DAT}" pack --with-collectors-fields "${release}/FD${table}.json"
      "${folder}/release/files/FD${table}.dat" OUTPUT_QUIET ERROR_QUIET)
  endforeach()
endfunction()
# ${out}${err} of cpack in `folder`, and whether it made an archive.
function(run_cpack folder made said)
  execute_process(COMMAND ${CPACK} WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB archives "${folder}/*.tar.gz")
  if(status EQUAL 0 OR archives)
    set(${made} TRUE PARENT_SCOPE)
  else()
    set(${made} FALSE PARENT_SCOPE)
  endif()
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  set(${said} "${text}" PARENT_SCOPE)
endfunction()

as_built("${WORK}/build-ON")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build-ON"
  -DQUILLARK_WITH_COLLECTORS_FIELDS=OFF RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
run_cpack("${WORK}/build-ON" made said)
if(status EQUAL 0 OR made OR NOT said MATCHES "stopped: no archive is made until it passes")
  message(SEND_ERROR "cpack after a stopped configuration made an archive: ${said}")
  math(EXPR failures "${failures} + 1")
endif()

set(passed "${WORK}/build-sample")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${passed}" -G Ninja
  -DQUILLARK_TESTS=OFF RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sample release does not configure: ${err}")
endif()
as_built("${passed}")
run_cpack("${passed}" made said)
if(made OR NOT said MATCHES
   "FDCard.dat: column 12 \\(Quantity\\) sets Card.Quantity.* the archive is not made")
  message(SEND_ERROR "cpack of a Card file with Quantity, packed before: ${said}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "every source was judged as expected")
