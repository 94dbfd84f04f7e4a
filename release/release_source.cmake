# Where the build takes one data file of the release from: the folder of
# the release's sources holds, for each table, either the data file itself
# (`FDCard.dat`, as `quillark-dat export` or `cut` wrote it from a master
# database) or the JSON that `quillark-dat pack` reads (`FDCard.json`).
# Names are taken exactly. Both there is a mistake the build does not guess
# about, and so is neither.
#
# quillark_release_graphic(DIR PREFIX OUT): sets OUT to the path of the
# release's series graphic (`FD.gif`, the name taken exactly, an ordinary
# file); stops the configuration with the reason otherwise, as for a table,
# rather than leaving the build to fail on a file it has no rule for.
function(quillark_release_graphic dir prefix out)
  set(graphic "${dir}/${prefix}.gif")
  if(NOT EXISTS "${graphic}")
    message(FATAL_ERROR "no ${prefix}.gif in ${dir}: the release's series graphic is missing")
  elseif(IS_DIRECTORY "${graphic}")
    message(FATAL_ERROR "${graphic} is a folder, not the release's series graphic")
  endif()
  set(${out} "${graphic}" PARENT_SCOPE)
endfunction()

# quillark_release_source(DIR PREFIX TABLE OUT): sets OUT to the path of the
# source; stops the configuration with the reason otherwise.
function(quillark_release_source dir prefix table out)
  set(dat "${dir}/${prefix}${table}.dat")
  set(json "${dir}/${prefix}${table}.json")
  if(EXISTS "${dat}" AND EXISTS "${json}")
    message(FATAL_ERROR "both ${dat} and ${json} are there: keep the one the release is to carry")
  elseif(EXISTS "${dat}")
    set(${out} "${dat}" PARENT_SCOPE)
  elseif(EXISTS "${json}")
    set(${out} "${json}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR
      "no source for ${prefix}${table}.dat in ${dir}: neither ${prefix}${table}.dat nor ${prefix}${table}.json")
  endif()
endfunction()

# quillark_release_collectors_fields(SOURCE TABLE OUT): sets OUT to what in
# SOURCE (a data file or its JSON) would set TABLE's collector's own field
# (Card.Quantity: what each collector owns), empty when nothing would: a
# column past the keys named after that field in any letter case, or named
# by anything but a name (a number names a field by its position in the
# collection, which the build cannot know). Each table's key count and
# collector's own field are read from the loader's table of kinds, where
# they are defined.
function(quillark_release_collectors_fields source table out)
  set(${out} "" PARENT_SCOPE)
  set(kinds_source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../datafiles/table_loader.cpp")
  file(READ "${kinds_source}" kinds)
  if(NOT kinds MATCHES "{\"${table}\", ([0-9]+), {[^}]*}(, (true|false)(, \"([^\"]+)\")?)?}")
    message(FATAL_ERROR "no table kind ${table} in ${kinds_source}")
  endif()
  set(keys "${CMAKE_MATCH_1}")
  set(field "${CMAKE_MATCH_5}")
  if(field STREQUAL "")
    return()
  endif()
  string(TOLOWER "${field}" wanted)
  set(found)
  if(source MATCHES "\\.json$")
    file(READ "${source}" text)
    string(JSON document_keys ERROR_VARIABLE no_keys GET "${text}" keys)
    if(NOT no_keys AND document_keys MATCHES "^[0-9]+$")
      set(keys "${document_keys}")
    endif()
    string(JSON count ERROR_VARIABLE unreadable LENGTH "${text}" columns)
    if(unreadable)
      message(FATAL_ERROR "${source}: no \"columns\" the build can read: ${unreadable}")
    endif()
    set(i ${keys})
    while(i LESS count)
      string(JSON kind TYPE "${text}" columns ${i})
      string(JSON id GET "${text}" columns ${i})
      math(EXPR column "${i} + 1")
      if(kind STREQUAL "STRING")
        string(TOLOWER "${id}" lower)
        if(lower STREQUAL wanted)
          list(APPEND found "column ${column} (${id})")
        endif()
      elseif(NOT (kind STREQUAL "OBJECT" AND id MATCHES "^{ *\"(text|boolean|date|empty|null)\""))
        list(APPEND found "column ${column} (${id}, not a name)")
      elseif(id MATCHES "^{ *\"text\" *: *\"([^\"]*)\"")
        string(TOLOWER "${CMAKE_MATCH_1}" lower)
        if(lower STREQUAL wanted)
          list(APPEND found "column ${column} (${CMAKE_MATCH_1})")
        endif()
      endif()
      math(EXPR i "${i} + 1")
    endwhile()
  else()
    # A data file: the column count, then each identifier, a type code and
    # its payload; a text (code 8) is its length and its bytes. Every number
    # is little-endian. The walk stops at the first identifier that is not
    # a text, which may name the field by its position.
    file(READ "${source}" head LIMIT 2 HEX)
    if(NOT head MATCHES "^(..)(..)$")
      return()
    endif()
    math(EXPR count "0x${CMAKE_MATCH_2}${CMAKE_MATCH_1}")
    set(offset 2)
    set(i 0)
    while(i LESS count AND i LESS 32767)
      math(EXPR column "${i} + 1")
      file(READ "${source}" code OFFSET ${offset} LIMIT 4 HEX)
      if(NOT code MATCHES "^0800(..)(..)$")
        if(i GREATER_EQUAL keys)
          list(APPEND found "column ${column} (not a name)")
        endif()
        break()
      endif()
      math(EXPR length "0x${CMAKE_MATCH_2}${CMAKE_MATCH_1}")
      math(EXPR offset "${offset} + 4")
      if(length GREATER 0 AND i GREATER_EQUAL keys)
        file(READ "${source}" id OFFSET ${offset} LIMIT ${length})
        string(TOLOWER "${id}" lower)
        if(lower STREQUAL wanted)
          list(APPEND found "column ${column} (${id})")
        endif()
      endif()
      math(EXPR offset "${offset} + ${length}")
      math(EXPR i "${i} + 1")
    endwhile()
  endif()
  if(found)
    list(JOIN found ", " columns)
    set(${out} "${columns} sets ${table}.${field}, the collector's own field" PARENT_SCOPE)
  endif()
endfunction()
