# The header lint, run as a test (cmake -P):
#   -DSOURCE_DIR=<tree>          the tree to check (required)
#   -DLAYERS=<HeaderLayers.cmake> which public headers each library folder
#                                may include (velkor_write_layer_table)
#   -DBUILD_DIR=<build> -DPREFIX=<dir>
#                                install the build into PREFIX first, then
#                                check what it installed; PREFIX alone
#                                checks an installed tree as it is
# It fails, naming every fault, when a public header includes anything but
# another public header or a standard one, when a library folder includes
# the public header of a folder above it, when a public header is spelled
# "X.h" instead of <velkor/X.h>, or when a header is installed anywhere but
# include/velkor/ (or a public one is not installed).
cmake_minimum_required(VERSION 3.18)

set(faults)
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# The targets of the #include lines of a file, each as <name> or "name".
function(included_names file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(GLOB public_paths ${SOURCE_DIR}/include/velkor/*.h)
set(public)
foreach(path IN LISTS public_paths)
  get_filename_component(name ${path} NAME)
  list(APPEND public ${name})
endforeach()

# Public headers reach only public and standard headers.
foreach(name IN LISTS public)
  included_names(${SOURCE_DIR}/include/velkor/${name} includes)
  foreach(include IN LISTS includes)
    if(include MATCHES "^<velkor/(.*)>$")
      if(NOT CMAKE_MATCH_1 IN_LIST public)
        fault("include/velkor/${name} includes ${include}, which is not a public header")
      endif()
    elseif(NOT include MATCHES "^<[a-z_0-9]+>$")
      fault("include/velkor/${name} includes the private header ${include}")
    endif()
  endforeach()
endforeach()

# Library folders include the public headers of their own layer and below.
if(LAYERS)
  include(${LAYERS})
  foreach(folder IN LISTS LINT_FOLDERS)
    file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
    foreach(source IN LISTS sources)
      included_names(${source} includes)
      foreach(include IN LISTS includes)
        if(include MATCHES "^<velkor/(.*)>$" AND NOT CMAKE_MATCH_1 IN_LIST LINT_ALLOWED_${folder})
          file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
          fault("${relative} includes ${include}, the public header of a folder above ${folder}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

# One spelling: a public header is <velkor/X.h> everywhere.
file(GLOB top_entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(sources)
foreach(entry IN LISTS top_entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT entry MATCHES "^(build.*|\\..*)$")
    file(GLOB_RECURSE entry_sources ${SOURCE_DIR}/${entry}/*.cpp ${SOURCE_DIR}/${entry}/*.h)
    list(APPEND sources ${entry_sources})
  endif()
endforeach()
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
  if(relative MATCHES "^tests/data/")
    continue()
  endif()
  get_filename_component(folder ${source} DIRECTORY)
  included_names(${source} includes)
  foreach(include IN LISTS includes)
    if(include MATCHES "^\"(.*)\"$" AND CMAKE_MATCH_1 IN_LIST public AND NOT EXISTS ${folder}/${CMAKE_MATCH_1})
      fault("${relative} includes ${include}; a public header is spelled <velkor/${CMAKE_MATCH_1}>")
    endif()
  endforeach()
endforeach()

# What the package installs.
if(PREFIX)
  if(BUILD_DIR)
    file(REMOVE_RECURSE ${PREFIX})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
      RESULT_VARIABLE installed OUTPUT_QUIET)
    if(NOT installed EQUAL 0)
      message(FATAL_ERROR "header lint: installing ${BUILD_DIR} into ${PREFIX} failed")
    endif()
  endif()
  file(GLOB_RECURSE installed_headers RELATIVE ${PREFIX}
    ${PREFIX}/*.h ${PREFIX}/*.hh ${PREFIX}/*.hpp ${PREFIX}/*.hxx ${PREFIX}/*.inl)
  foreach(header IN LISTS installed_headers)
    get_filename_component(name ${header} NAME)
    if(NOT header MATCHES "^include/velkor/[^/]+$" OR NOT name IN_LIST public)
      fault("${header} is installed but is not a header of include/velkor/")
    endif()
  endforeach()
  foreach(name IN LISTS public)
    if(NOT EXISTS ${PREFIX}/include/velkor/${name})
      fault("include/velkor/${name} is not installed")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "header lint:\n  ${text}")
endif()
