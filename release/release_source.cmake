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
