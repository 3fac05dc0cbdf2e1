# velkor_layer(<folder> [EXPORTS <header>...] [DEPENDS <folder>...])
#
# One library folder as its own object library, velkor_<folder>. Its
# include path holds its own folder, the exported class headers of
# include/ that it implements (EXPORTS, linked into a folder of their own
# under the build tree) and, through DEPENDS, what the folders below it
# offer. A folder therefore cannot include a header of a folder above it:
# the include fails to compile.
function(velkor_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXPORTS;DEPENDS")
  set(target velkor_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} OBJECT ${sources})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE VELKOR_BUILDING_LIBRARY)
  target_compile_features(${target} PUBLIC cxx_std_17)

  set(exported ${PROJECT_BINARY_DIR}/layers/${folder})
  file(REMOVE_RECURSE ${exported})
  file(MAKE_DIRECTORY ${exported})
  foreach(header IN LISTS arg_EXPORTS)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/include/${header} ${exported}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${exported})

  foreach(below IN LISTS arg_DEPENDS)
    target_link_libraries(${target} PUBLIC velkor_${below})
  endforeach()
  target_link_libraries(${target} PRIVATE velkor_warnings)
  set_property(GLOBAL APPEND PROPERTY VELKOR_LAYERS ${target})
endfunction()
