# What the host layer and its front ends need: RDKit (its Debian package
# ships no CMake configuration, so headers and libraries are found by name),
# Boost headers, CLI11 and nlohmann-json. Included from the top folder so that
# the imported targets are seen by host/, cli/ and python/ alike.
set(VELKOR_RDKIT_LIBRARIES FileParsers SmilesParse SubstructMatch DistGeomHelpers
    GraphMol RDGeneral RDStreams RDGeometryLib
    ForceFieldHelpers ForceField MolTransforms FMCS)
set(velkor_app_missing)
set(velkor_rdkit_missing)
find_path(RDKIT_INCLUDE_DIR GraphMol/ROMol.h PATH_SUFFIXES rdkit)
if(NOT RDKIT_INCLUDE_DIR)
  list(APPEND velkor_rdkit_missing "headers")
endif()
set(VELKOR_RDKIT_LINK)
foreach(name IN LISTS VELKOR_RDKIT_LIBRARIES)
  find_library(RDKIT_${name}_LIBRARY RDKit${name})
  if(RDKIT_${name}_LIBRARY)
    list(APPEND VELKOR_RDKIT_LINK ${RDKIT_${name}_LIBRARY})
  else()
    list(APPEND velkor_rdkit_missing "RDKit${name}")
  endif()
endforeach()
if(velkor_rdkit_missing)
  list(JOIN velkor_rdkit_missing ", " velkor_rdkit_missing_text)
  list(APPEND velkor_app_missing "RDKit's C++ API (Debian: librdkit-dev), not found: ${velkor_rdkit_missing_text}")
endif()
find_path(BOOST_INCLUDE_DIR boost/shared_ptr.hpp)
if(NOT BOOST_INCLUDE_DIR)
  list(APPEND velkor_app_missing "Boost headers, needed by RDKit's headers (Debian: libboost-dev)")
endif()
find_package(CLI11 CONFIG QUIET)
if(NOT CLI11_FOUND)
  list(APPEND velkor_app_missing "CLI11 (Debian: libcli11-dev)")
endif()
find_package(nlohmann_json CONFIG QUIET)
if(NOT nlohmann_json_FOUND)
  list(APPEND velkor_app_missing "nlohmann-json (Debian: nlohmann-json3-dev)")
endif()
if(velkor_app_missing)
  list(JOIN velkor_app_missing "\n  " velkor_app_missing_text)
  message(FATAL_ERROR "The host layer (velkor command, Python module) cannot be built; missing:\n  ${velkor_app_missing_text}\n"
    "Install these packages, or configure with -DVELKOR_BUILD_APPS=OFF to build the library alone.")
endif()

add_library(velkor_rdkit INTERFACE)
target_include_directories(velkor_rdkit SYSTEM INTERFACE ${RDKIT_INCLUDE_DIR} ${BOOST_INCLUDE_DIR})
target_link_libraries(velkor_rdkit INTERFACE ${VELKOR_RDKIT_LINK})


