# The Python module needs the host layer, Python's headers and pybind11
# (Debian: python3-dev pybind11-dev). It is built by default when both are
# found, for Debian's /usr/bin/python3 unless Python3_EXECUTABLE names
# another interpreter: the one RDKit's Python package belongs to, since
# molecules cross between the two.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the velkor module is built for")
endif()
set(PYBIND11_FINDPYTHON ON)
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(velkor_python_default ON)
else()
  set(velkor_python_default OFF)
endif()
option(VELKOR_BUILD_PYTHON "Build the Python module velkor (needs Python's headers and pybind11)"
  ${velkor_python_default})
if(VELKOR_BUILD_PYTHON AND NOT velkor_python_default)
  message(FATAL_ERROR "The Python module needs Python 3's headers and pybind11 (Debian: python3-dev pybind11-dev); "
    "install them, or configure with -DVELKOR_BUILD_PYTHON=OFF.")
endif()
if(VELKOR_BUILD_PYTHON)
  message(STATUS "velkor Python module for ${Python3_EXECUTABLE} (${Python3_VERSION})")
endif()
