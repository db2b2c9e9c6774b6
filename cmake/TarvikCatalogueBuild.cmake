# The last step of tarvik_add_catalogue's build (TarvikCatalogue.cmake), once the sources
# are checked and compiled into a fresh folder, run by cmake -P:
#
#   cmake -DFROM=<fresh folder> -DTO=<output folder> -DSTAMP=<file>
#         [-DCHECKER=<TarvikCheck> -DSOURCES=<source>;... -DDOCS=<format>=<file>;...]
#         [-DLANGUAGES=<language>;...] -P TarvikCatalogueBuild.cmake
#
# With DOCS, first writes each reference into FROM with "TarvikCheck --source <sources>
# --doc <format>"; a failure stops the build with the checker's diagnostics and leaves TO
# as it was. The headers that the compiler wrote into the folder of each of LANGUAGES
# (the translations) are dropped: programs include the sources' own. Then brings TO up to
# date with FROM, folders included: a file whose content changed is copied (an unchanged
# one keeps its time, so that nothing that includes it is rebuilt), and a file that the
# previous run wrote and this one did not is removed, with its folder when that is left
# empty; other files of TO are left alone. STAMP lists the files written, for the next
# run.
cmake_minimum_required(VERSION 3.25)

foreach(doc IN LISTS DOCS)
  string(REPLACE "=" ";" doc "${doc}")
  list(GET doc 0 format)
  list(GET doc 1 file)
  execute_process(COMMAND "${CHECKER}" --source ${SOURCES} --doc ${format}
                  OUTPUT_FILE "${FROM}/${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${FROM}")
    message(FATAL_ERROR "TarvikCheck --doc ${format} failed (${status})")
  endif()
endforeach()

foreach(language IN LISTS LANGUAGES)
  file(GLOB headers "${FROM}/${language}/*_err.h")
  if(headers)
    file(REMOVE ${headers})
  endif()
endforeach()

file(GLOB_RECURSE written RELATIVE "${FROM}" "${FROM}/*")
foreach(name IN LISTS written)
  get_filename_component(folder "${TO}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${FROM}/${name}" "${TO}/${name}" ONLY_IF_DIFFERENT)
endforeach()
if(EXISTS "${STAMP}")
  file(STRINGS "${STAMP}" previous)
  foreach(name IN LISTS previous)
    if(NOT name IN_LIST written)
      file(REMOVE "${TO}/${name}")
      get_filename_component(folder "${TO}/${name}" DIRECTORY)
      file(GLOB left "${folder}/*")
      if(NOT folder STREQUAL TO AND NOT left)
        file(REMOVE "${folder}")
      endif()
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE "${FROM}")
list(JOIN written "\n" listed)
file(WRITE "${STAMP}" "${listed}\n")
