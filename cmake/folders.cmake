# One library per folder of sources, and a build that keeps them layered.
#
# Headers are included by their folder's path ("kavra_ui/doc/document.h", "model/model.h").
# A single include root would let every file see every folder, so each folder target gets an
# include root of its own in the build tree that holds only links to its own folders: a file
# sees the headers of its folder and of the targets it links, and an include of any other
# folder fails to compile.

set(kavra_include_roots ${PROJECT_BINARY_DIR}/include)

# Gives `target` the include root <build>/include/<target>, holding `path` as a link to
# `source_dir`; with HEADERS, only those headers of the folder are linked (the others stay
# private to the folder's own sources, which see the whole folder through a second root).
function(kavra_include_root target scope source_dir path)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "HEADERS")
  set(root ${kavra_include_roots}/${target})
  if(arg_HEADERS)
    file(MAKE_DIRECTORY ${root}/${path})
    foreach(header ${arg_HEADERS})
      file(CREATE_LINK ${source_dir}/${header} ${root}/${path}/${header} SYMBOLIC)
    endforeach()
    set(private_root ${kavra_include_roots}/${target}.private)
    get_filename_component(parent ${private_root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source_dir} ${private_root}/${path} SYMBOLIC)
    target_include_directories(${target} BEFORE PRIVATE ${private_root})
  else()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source_dir} ${root}/${path} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The sources of a folder, gathered again when a file is added to it.
function(kavra_folder_sources out dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Links a folder target's dependencies; `PUBLIC` ones are those its headers include.
# Dependencies named `@folder` are folders of the same layer, given as `prefix` + folder.
function(kavra_resolve out prefix)
  set(resolved)
  foreach(dep ${ARGN})
    if(dep MATCHES "^@(.*)$")
      list(APPEND resolved ${prefix}${CMAKE_MATCH_1})
    else()
      list(APPEND resolved ${dep})
    endif()
  endforeach()
  set(${out} ${resolved} PARENT_SCOPE)
endfunction()

# Fails the configuration when the libraries of `targets` link each other in a cycle (CMake
# itself accepts cycles among static libraries).
function(kavra_check_acyclic)
  set(targets ${ARGN})
  foreach(target ${targets})
    set_property(GLOBAL PROPERTY kavra_mark_${target} "")
  endforeach()
  foreach(target ${targets})
    kavra_visit(${target} "${targets}" "")
  endforeach()
endfunction()

function(kavra_visit target targets path)
  get_property(mark GLOBAL PROPERTY kavra_mark_${target})
  if(mark STREQUAL "done")
    return()
  endif()
  if(mark STREQUAL "open")
    list(APPEND path ${target})
    string(REPLACE ";" " -> " shown "${path}")
    message(FATAL_ERROR "The libraries link each other in a cycle: ${shown}")
  endif()
  set_property(GLOBAL PROPERTY kavra_mark_${target} open)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  list(APPEND path ${target})
  foreach(link ${links})
    if(link MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(link ${CMAKE_MATCH_1})
    endif()
    if(link IN_LIST targets)
      kavra_visit(${link} "${targets}" "${path}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY kavra_mark_${target} done)
endfunction()

# Every target defined in `dir` and the directories below it.
function(kavra_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kavra_targets_below(below ${subdir})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
