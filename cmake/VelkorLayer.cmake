# velkor_layer(<folder> [EXPORTS <header>...] [DEPENDS <folder>...])
#
# One library folder as its own object library, velkor_<folder>. Its
# include path holds its own folder, the public headers (include/, reached
# as <velkor/...>) and, through DEPENDS, the private headers of the folders
# below it. A folder therefore cannot include a private header of a folder
# above it: the include fails to compile. EXPORTS names the public headers
# whose classes the folder implements; the header lint (cmake/HeaderLint.cmake)
# checks that a folder includes only the public headers of itself, of the
# folders below it and of platform, which owns every public header no
# folder exports.
function(velkor_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXPORTS;DEPENDS")
  set(target velkor_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} OBJECT ${sources})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE VELKOR_BUILDING_LIBRARY)
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

  foreach(below IN LISTS arg_DEPENDS)
    target_link_libraries(${target} PUBLIC velkor_${below})
  endforeach()
  target_link_libraries(${target} PRIVATE velkor_warnings)
  set_property(GLOBAL APPEND PROPERTY VELKOR_LAYERS ${target})
  set_property(GLOBAL PROPERTY VELKOR_LAYER_${folder}_EXPORTS ${arg_EXPORTS})
  set_property(GLOBAL PROPERTY VELKOR_LAYER_${folder}_DEPENDS ${arg_DEPENDS})
endfunction()

# velkor_write_layer_table(<file>)
#
# Writes, for the header lint, each folder with the public headers it may
# include: its own EXPORTS, those of every folder below it, and the
# headers no folder exports (platform's).
function(velkor_write_layer_table file folders public_headers)
  set(exported_anywhere)
  foreach(folder IN LISTS folders)
    get_property(exports GLOBAL PROPERTY VELKOR_LAYER_${folder}_EXPORTS)
    list(APPEND exported_anywhere ${exports})
  endforeach()
  set(platform_owned)
  foreach(header IN LISTS public_headers)
    get_filename_component(name ${header} NAME)
    if(NOT name IN_LIST exported_anywhere)
      list(APPEND platform_owned ${name})
    endif()
  endforeach()
  set(content "set(LINT_FOLDERS \"${folders}\")\n")
  foreach(folder IN LISTS folders)
    set(allowed ${platform_owned})
    set(pending ${folder})
    set(seen)
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      get_property(exports GLOBAL PROPERTY VELKOR_LAYER_${current}_EXPORTS)
      get_property(depends GLOBAL PROPERTY VELKOR_LAYER_${current}_DEPENDS)
      list(APPEND allowed ${exports})
      list(APPEND pending ${depends})
    endwhile()
    string(APPEND content "set(LINT_ALLOWED_${folder} \"${allowed}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
endfunction()
