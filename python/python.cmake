# The Python the module orvo is built for and tested with, Debian's
# /usr/bin/python3 (whose numpy and matplotlib orvo-plot and the tests use),
# where cmake --install puts the module, and, in a sanitized build, what
# that Python must load ahead of the module: the sanitizers' run-time and
# the C++ run-time it intercepts.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module orvo is built for")
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
include(GNUInstallDirs)
set(VIBRANE_PYTHON_INSTALL_DIR
    ${CMAKE_INSTALL_LIBDIR}/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages
    CACHE STRING "Where cmake --install puts the module orvo, below the prefix")
set(VIBRANE_PYTHON_PRELOAD "")
if(VIBRANE_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(orvo_runtimes libasan.so libstdc++.so)
  else()
    set(orvo_runtimes libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so libstdc++.so)
  endif()
  foreach(runtime IN LISTS orvo_runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND VIBRANE_PYTHON_PRELOAD ${path})
  endforeach()
  list(JOIN VIBRANE_PYTHON_PRELOAD " " VIBRANE_PYTHON_PRELOAD)
endif()
