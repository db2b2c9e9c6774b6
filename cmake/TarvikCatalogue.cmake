# tarvik_add_catalogue(<target> <source>... [LOCK <lock file>] [CHECK ON|OFF])
#
# Compiles the error catalogue sources with TarvikCompile at build time into one output
# folder, <current binary dir>/tarvik/<target>, adds that folder to <target>'s include
# path and makes <target> depend on it, so that editing a source rebuilds exactly what
# includes its headers. The folder holds <CLASS>_err.h and <CLASS>_err.tarvik for every
# class of the sources; the compiled catalogues are what a configuration file must point
# at. A custom target (add_custom_target) gets the compiled catalogues alone, without an
# include path: the way to build catalogues that are data only, such as the same classes
# in another language. The folder is in the target's property TARVIK_CATALOGUE_DIRS.
#
# Before anything is compiled, the build checks the sources together with
# "TarvikCheck --source" (CHECK ON, the default) and, when LOCK names a code lock, compares
# their codes with it (relative paths are taken from the current source directory). A
# check error fails the build with its diagnostics, in the FILE:LINE: form that editors
# read. CHECK OFF compiles without checking, and cannot go with LOCK. The lock must exist
# when the project is configured ("TarvikCheck --source ... --lock ... --update-lock"
# creates it).
#
# Nothing of the sources is read when the project is configured: the programs run at
# build time, a source may itself be the output of another build command, and the folder
# follows what the last successful build wrote. A failed check or compile leaves the
# folder as it was; the files of classes that the sources no longer declare are removed
# from it, so that an #include of a vanished class fails. Files put in the folder by
# other means are left alone. One call per target: give every source of a target at once.
#
# The programs that run are the targets Tarvik::TarvikCompile and Tarvik::TarvikCheck, or
# those that the cache variables TARVIK_COMPILE_EXECUTABLE and TARVIK_CHECK_EXECUTABLE
# name. When cross-compiling, the targets are built for the other machine: set the
# variables to programs built for this one.
set(TARVIK_COMPILE_EXECUTABLE "" CACHE FILEPATH
    "TarvikCompile that tarvik_add_catalogue runs (empty: Tarvik::TarvikCompile)")
set(TARVIK_CHECK_EXECUTABLE "" CACHE FILEPATH
    "TarvikCheck that tarvik_add_catalogue runs (empty: Tarvik::TarvikCheck)")

function(tarvik_add_catalogue target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LOCK;CHECK" "")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tarvik_add_catalogue: ${target} is not a target")
  endif()
  if(NOT ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarvik_add_catalogue: no catalogue source given for ${target}")
  endif()
  if(ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "tarvik_add_catalogue: ${ARG_KEYWORDS_MISSING_VALUES} without a value")
  endif()
  if(NOT DEFINED ARG_CHECK)
    set(ARG_CHECK ON)
  endif()
  if(DEFINED ARG_LOCK AND NOT ARG_CHECK)
    message(FATAL_ERROR "tarvik_add_catalogue: LOCK needs CHECK ON (${target})")
  endif()
  get_target_property(claimed ${target} TARVIK_CATALOGUE_DIRS)
  if(claimed)
    message(FATAL_ERROR "tarvik_add_catalogue: ${target} has its catalogues already; give "
                        "all its sources in one call")
  endif()

  set(paths "")
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND paths "${path}")
  endforeach()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/tarvik/${target}")
  set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tarvik/${target}")
  file(MAKE_DIRECTORY "${out_dir}" "${work_dir}")

  set(check "")
  set(depends ${paths})
  if(ARG_CHECK)
    _tarvik_catalogue_program(TarvikCheck TARVIK_CHECK_EXECUTABLE checker)
    set(check COMMAND ${checker} --source ${paths})
    list(APPEND depends ${checker_depends})
  endif()
  _tarvik_catalogue_program(TarvikCompile TARVIK_COMPILE_EXECUTABLE compiler)
  list(APPEND depends ${compiler_depends})
  if(DEFINED ARG_LOCK)
    get_filename_component(lock "${ARG_LOCK}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${lock}")
      list(JOIN paths " " shown)
      message(FATAL_ERROR "tarvik_add_catalogue: the code lock ${lock} does not exist; "
                          "create it with: TarvikCheck --source ${shown} --lock ${lock} "
                          "--update-lock")
    endif()
    list(APPEND check --lock "${lock}")
    list(APPEND depends "${lock}")
  endif()

  # Each source is compiled into a fresh folder, from which the script brings the output
  # folder up to date; the stamp lists the files that the last successful run wrote, and
  # is written only after such a run, so that a failed one runs again.
  set(staging "${work_dir}/staging")
  set(stamp "${work_dir}/outputs")
  set(compile "")
  foreach(path IN LISTS paths)
    list(APPEND compile COMMAND ${CMAKE_COMMAND} -E chdir "${staging}" ${compiler} "${path}")
  endforeach()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarvikCatalogueBuild.cmake")
  list(TRANSFORM paths REPLACE ".*/" "" OUTPUT_VARIABLE names)
  list(JOIN names ", " shown)
  add_custom_command(
    OUTPUT "${stamp}"
    ${check}
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${staging}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${staging}"
    ${compile}
    COMMAND ${CMAKE_COMMAND} "-DFROM=${staging}" "-DTO=${out_dir}" "-DSTAMP=${stamp}"
            -P "${script}"
    DEPENDS ${depends} "${script}"
    COMMENT "Checking and compiling error catalogue ${shown}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "tarvik_catalogue_${target}" owner)
  add_custom_target(${owner} DEPENDS "${stamp}")
  add_dependencies(${target} ${owner})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    target_include_directories(${target} PRIVATE "${out_dir}")
  endif()
  set_property(TARGET ${target} PROPERTY TARVIK_CATALOGUE_DIRS "${out_dir}")
endfunction()

# Sets out_var to the program that the build runs for Tarvik::<name> (a path, or a
# generator expression that gives it) and out_var_depends to what the build step depends
# on for it: the one that the cache variable named by variable gives, or the target;
# stops with what to do when neither can run here.
function(_tarvik_catalogue_program name variable out_var)
  if(${variable})
    set(${out_var} "${${variable}}" PARENT_SCOPE)
    set(${out_var}_depends "${${variable}}" PARENT_SCOPE)
  elseif(NOT TARGET Tarvik::${name})
    message(FATAL_ERROR "tarvik_add_catalogue: no ${name}: install Tarvik's programs "
                        "(package tarvik-tools) or set ${variable}")
  elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "tarvik_add_catalogue: cross-compiling, Tarvik::${name} cannot run "
                        "here: set ${variable} to a ${name} built for this machine")
  else()
    set(${out_var} "$<TARGET_FILE:Tarvik::${name}>" PARENT_SCOPE)
    set(${out_var}_depends Tarvik::${name} PARENT_SCOPE)
  endif()
endfunction()
