# The release this build carries: its name, the prefix of its files and its
# tables in load order, as data in QUILLARK_RELEASE_FILE. Sets
# QUILLARK_RELEASE_NAME, QUILLARK_RELEASE_PREFIX, QUILLARK_RELEASE_TABLES (a
# list) and QUILLARK_RELEASE_SLUG for the menu entry, the release's files
# and the collectors' archive, and writes the same three facts as C++
# (QUILLARK_RELEASE_FACTS_DIR/update/release_facts.h) for the program.
# Each value goes into file names and C++ string literals as it is, so a
# description that would need quoting in either is refused here.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLARK_RELEASE_FILE})
file(READ ${QUILLARK_RELEASE_FILE} release_json)

# release_value(VARIABLE KEY PATTERN): the string KEY of the description,
# which must match PATTERN whole.
function(release_value variable key pattern)
  string(JSON value ERROR_VARIABLE failed GET "${release_json}" ${ARGN} ${key})
  if(failed)
    message(FATAL_ERROR "${QUILLARK_RELEASE_FILE}: ${failed}")
  endif()
  string(JSON type TYPE "${release_json}" ${ARGN} ${key})
  if(NOT type STREQUAL "STRING" OR NOT value MATCHES "^${pattern}$")
    message(FATAL_ERROR "${QUILLARK_RELEASE_FILE}: ${ARGN} ${key} must be a string of ${pattern}, not ${value}")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

release_value(QUILLARK_RELEASE_NAME name "[A-Za-z0-9][A-Za-z0-9 ,.'&-]*")
release_value(QUILLARK_RELEASE_PREFIX prefix "[A-Za-z0-9]+")
string(JSON tables_type ERROR_VARIABLE failed TYPE "${release_json}" tables)
if(failed OR NOT tables_type STREQUAL "ARRAY")
  message(FATAL_ERROR "${QUILLARK_RELEASE_FILE}: tables must be an array of table names")
endif()
string(JSON table_count LENGTH "${release_json}" tables)
if(table_count EQUAL 0)
  message(FATAL_ERROR "${QUILLARK_RELEASE_FILE}: the release loads no table")
endif()
math(EXPR last_table "${table_count} - 1")
set(QUILLARK_RELEASE_TABLES "")
set(release_tables_cpp "")
foreach(at RANGE ${last_table})
  release_value(table ${at} "[A-Za-z][A-Za-z0-9_]*" tables)
  list(APPEND QUILLARK_RELEASE_TABLES ${table})
  string(APPEND release_tables_cpp "\"${table}\", ")
endforeach()
string(TOLOWER "${QUILLARK_RELEASE_NAME}" QUILLARK_RELEASE_SLUG)
string(REPLACE " " "-" QUILLARK_RELEASE_SLUG "${QUILLARK_RELEASE_SLUG}")

file(RELATIVE_PATH release_file_name ${PROJECT_SOURCE_DIR} ${QUILLARK_RELEASE_FILE})
file(CONFIGURE OUTPUT ${QUILLARK_RELEASE_FACTS_DIR}/update/release_facts.h CONTENT
"// Generated from ${release_file_name} by cmake/release_description.cmake:
// the name, file prefix and tables of the release this build carries.
#pragma once

namespace quillark::release_facts {

inline constexpr const char* kName = \"${QUILLARK_RELEASE_NAME}\";
inline constexpr const char* kPrefix = \"${QUILLARK_RELEASE_PREFIX}\";
inline constexpr const char* kTables[] = {${release_tables_cpp}};

}  // namespace quillark::release_facts
")
