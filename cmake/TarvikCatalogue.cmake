# tarvik_add_catalogue(<target> <source>... [LOCK <lock file>] [CHECK ON|OFF]
#                      [CONFIG <configuration file>] [INSTALL_DESTINATION <dir>]
#                      [DOCS <format>...] [TRANSLATIONS <language>=<source>...])
#
# Compiles the error catalogue sources with TarvikCompile at build time into one output
# folder, <current binary dir>/tarvik/<target>, adds that folder to <target>'s include
# path and makes <target> depend on it, so that editing a source rebuilds exactly what
# includes its headers. The folder holds <CLASS>_err.h and <CLASS>_err.tarvik for every
# class of the sources; the compiled catalogues are what a configuration file must point
# at. A custom target (add_custom_target) gets the compiled catalogues alone, without an
# include path: the way to build catalogues that are data only. The folder is in the
# target's property TARVIK_CATALOGUE_DIRS.
#
# TRANSLATIONS compiles each translation of the sources (a catalogue source with the same
# classes and errors in the same order, see TarvikCheck(1)) into the folder <language> of
# the output folder, where the library looks for the texts of that language: its
# compiled catalogues only, no headers. A language may have several sources, given as
# several <language>=<source>. The check holds each translation to the sources
# ("TarvikCheck --source ... --translation <language>=<source>"): a class or error that is
# not the sources', or out of their order, fails the build; a stale or missing translation
# is a warning, and the check prints how much of each language is translated.
#
# Before anything is compiled, the build checks the sources together with
# "TarvikCheck --source" (CHECK ON, the default) and, when LOCK names a code lock, compares
# their codes with it (relative paths are taken from the current source directory). A
# check error fails the build with its diagnostics, in the FILE:LINE: form that editors
# read. CHECK OFF compiles without checking, and cannot go with LOCK. The lock must exist
# when the project is configured ("TarvikCheck --source ... --lock ... --update-lock"
# creates it).
#
# The folder also gets the configuration that finds the catalogues, Tarvik.cfg: written
# from the sources, one class line per class and no directory ("TarvikCheck --source ...
# --write-config"), so that TARVIK_CFG_DIR (or SetTarvikDefaultConfigDir) naming the
# folder is all a program needs. CONFIG gives a hand-written configuration instead, which
# the check holds to the sources (every class there, with the same number: a difference
# fails the build and names both places) before it is copied. CHECK OFF writes none and
# copies CONFIG unchecked.
#
# INSTALL_DESTINATION installs the compiled catalogues, with their translations' folders,
# and the configuration into <dir>
# (relative to the install prefix, or absolute), and gives <target> the compile definition
# TARVIK_CATALOGUE_DIR, the absolute installed directory, for
# SetTarvikDefaultConfigDir(TARVIK_CATALOGUE_DIR): the installed program then finds its
# catalogues from any working directory without a variable. In the build tree, tests run
# the program with TARVIK_CFG_DIR set to the folder, which the variable lets them name:
#   set_tests_properties(<test> PROPERTIES
#                        ENVIRONMENT TARVIK_CFG_DIR=$<TARGET_PROPERTY:<target>,TARVIK_CATALOGUE_DIRS>)
#
# DOCS writes error references of the sources ("TarvikCheck --source ... --doc <format>")
# into the same folder, named after the first source without its extension (<name>):
# md (<name>-errors.md) and html (<name>-errors.html), installed in the documentation
# directory (CMAKE_INSTALL_DOCDIR); man (<name>-errors.7), installed in section 7 of the
# manual; journal (<name>-errors.catalog), installed where the journal looks for
# catalogues (lib/systemd/catalog under the prefix: run "journalctl --update-catalog"
# after installing).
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
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LOCK;CHECK;CONFIG;INSTALL_DESTINATION"
                        "DOCS;TRANSLATIONS")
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
  _tarvik_catalogue_translations("${ARG_TRANSLATIONS}" languages translations)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/tarvik/${target}")
  set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tarvik/${target}")
  file(MAKE_DIRECTORY "${out_dir}" "${work_dir}")

  set(check "")
  set(depends ${paths})
  foreach(translation IN LISTS translations)
    string(REGEX REPLACE "^[^=]*=" "" translation_source "${translation}")
    list(APPEND depends "${translation_source}")
  endforeach()
  if(ARG_CHECK OR ARG_DOCS)
    _tarvik_catalogue_program(TarvikCheck TARVIK_CHECK_EXECUTABLE checker)
    list(APPEND depends ${checker_depends})
  endif()
  set(staging "${work_dir}/staging")
  if(ARG_CHECK)
    set(check COMMAND ${checker} --source ${paths})
    foreach(translation IN LISTS translations)
      list(APPEND check --translation "${translation}")
    endforeach()
  endif()
  # The configuration: copied from CONFIG, which the check holds to the sources, or
  # written from the sources by the check.
  set(config "")
  if(DEFINED ARG_CONFIG)
    get_filename_component(config_file "${ARG_CONFIG}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(config COMMAND ${CMAKE_COMMAND} -E copy "${config_file}" "${staging}/Tarvik.cfg")
    list(APPEND depends "${config_file}")
    if(ARG_CHECK)
      list(APPEND check --config "${config_file}")
    endif()
  elseif(ARG_CHECK)
    list(APPEND check --write-config "${staging}/Tarvik.cfg")
  endif()
  list(GET paths 0 first)
  get_filename_component(doc_name "${first}" NAME_WLE)
  _tarvik_catalogue_docs("${doc_name}" "${ARG_DOCS}" docs)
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

  # The check and each source's compile write into a fresh folder, from which the script
  # brings the output folder up to date; the stamp lists the files that the last
  # successful run wrote, and is written only after such a run, so that a failed one runs
  # again.
  set(stamp "${work_dir}/outputs")
  set(compile "")
  foreach(path IN LISTS paths)
    list(APPEND compile COMMAND ${CMAKE_COMMAND} -E chdir "${staging}" ${compiler} "${path}")
  endforeach()
  foreach(language IN LISTS languages)
    list(APPEND compile COMMAND ${CMAKE_COMMAND} -E make_directory "${staging}/${language}")
  endforeach()
  foreach(translation IN LISTS translations)
    string(REGEX MATCH "^[^=]*" language "${translation}")
    string(REGEX REPLACE "^[^=]*=" "" translation_source "${translation}")
    list(APPEND compile COMMAND ${CMAKE_COMMAND} -E chdir "${staging}/${language}" ${compiler}
         "${translation_source}")
  endforeach()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarvikCatalogueBuild.cmake")
  list(TRANSFORM paths REPLACE ".*/" "" OUTPUT_VARIABLE names)
  list(JOIN names ", " shown)
  # The script's settings; a list goes through the command line as one argument.
  set(settings "-DFROM=${staging}" "-DTO=${out_dir}" "-DSTAMP=${stamp}")
  if(languages)
    list(JOIN languages "$<SEMICOLON>" joined_languages)
    list(APPEND settings "-DLANGUAGES=${joined_languages}")
  endif()
  if(docs)
    list(JOIN paths "$<SEMICOLON>" joined_paths)
    list(JOIN docs "$<SEMICOLON>" joined_docs)
    list(APPEND settings "-DCHECKER=${checker}" "-DSOURCES=${joined_paths}"
                         "-DDOCS=${joined_docs}")
  endif()
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${staging}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${staging}"
    ${check}
    ${config}
    ${compile}
    COMMAND ${CMAKE_COMMAND} ${settings} -P "${script}"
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
  _tarvik_install_catalogue_docs("${out_dir}" "${docs}")
  if(DEFINED ARG_INSTALL_DESTINATION)
    _tarvik_install_catalogues(${target} "${out_dir}" "${ARG_INSTALL_DESTINATION}")
  endif()
endfunction()

# Installs the compiled catalogues and the configuration of dir into destination, and
# gives target (unless it is a custom target) the compile definition TARVIK_CATALOGUE_DIR,
# the absolute installed directory.
function(_tarvik_install_catalogues target dir destination)
  install(DIRECTORY "${dir}/" DESTINATION "${destination}"
          FILES_MATCHING PATTERN "*_err.tarvik" PATTERN "Tarvik.cfg")
  if(IS_ABSOLUTE "${destination}")
    set(installed "${destination}")
  else()
    set(installed "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "UTILITY")
    target_compile_definitions(${target} PRIVATE "TARVIK_CATALOGUE_DIR=\"${installed}\"")
  endif()
endfunction()

# The references that DOCS asks for, as the list "<format>=<file name>" in out_var; stops
# at a format that TarvikCheck --doc does not write, or one given twice.
function(_tarvik_catalogue_docs name formats out_var)
  set(suffix_md ".md")
  set(suffix_html ".html")
  set(suffix_man ".7")
  set(suffix_journal ".catalog")
  set(docs "")
  set(seen "")
  foreach(format IN LISTS formats)
    if(NOT DEFINED suffix_${format})
      message(FATAL_ERROR "tarvik_add_catalogue: DOCS ${format}: the formats are md, html, "
                          "man and journal")
    endif()
    if(format IN_LIST seen)
      message(FATAL_ERROR "tarvik_add_catalogue: DOCS ${format} given twice")
    endif()
    list(APPEND seen ${format})
    list(APPEND docs "${format}=${name}-errors${suffix_${format}}")
  endforeach()
  set(${out_var} "${docs}" PARENT_SCOPE)
endfunction()

# The translations "<language>=<source>" of list, checked, as the list of their languages
# (each once, in order) in languages_var and the list "<language>=<absolute source>" in
# translations_var; stops at a value of another form, or at a language that cannot name a
# folder.
function(_tarvik_catalogue_translations list languages_var translations_var)
  set(languages "")
  set(translations "")
  foreach(translation IN LISTS list)
    set(language "")
    if(translation MATCHES "^([^=/:]+)=(.+)$")
      set(language "${CMAKE_MATCH_1}")
      set(source "${CMAKE_MATCH_2}")
    endif()
    if(language STREQUAL "" OR language MATCHES "^(\\.\\.?|(C|POSIX)([.@].*)?)$")
      message(FATAL_ERROR "tarvik_add_catalogue: TRANSLATIONS ${translation}: give "
                          "<language>=<source>, the language a folder's name such as fr or "
                          "pt_BR")
    endif()
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND translations "${language}=${source}")
    if(NOT language IN_LIST languages)
      list(APPEND languages "${language}")
    endif()
  endforeach()
  set(${languages_var} "${languages}" PARENT_SCOPE)
  set(${translations_var} "${translations}" PARENT_SCOPE)
endfunction()

# Installs the references of docs ("<format>=<file name>", written in dir) where each is
# read: the documentation directory, section 7 of the manual, the journal's catalogues.
function(_tarvik_install_catalogue_docs dir docs)
  if(NOT docs)
    return()
  endif()
  include(GNUInstallDirs)
  set(destination_md "${CMAKE_INSTALL_DOCDIR}")
  set(destination_html "${CMAKE_INSTALL_DOCDIR}")
  set(destination_man "${CMAKE_INSTALL_MANDIR}/man7")
  set(destination_journal "lib/systemd/catalog")
  foreach(doc IN LISTS docs)
    string(REPLACE "=" ";" doc "${doc}")
    list(GET doc 0 format)
    list(GET doc 1 file)
    install(FILES "${dir}/${file}" DESTINATION "${destination_${format}}")
  endforeach()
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
