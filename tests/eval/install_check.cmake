# cmake --install into a fresh prefix, then what a user of the prefix sees:
# the files, the shared library's exported symbols, the C example built
# through the CMake package and through pkg-config and run, the tools'
# --version, and the Python module and orvo-plot run from the prefix.
#
# -DBUILD_DIR, -DSOURCE_DIR, -DWORK_DIR, -DC_COMPILER, -DNM, -DPKG_CONFIG,
# -DPYTHON, -DPYTHON_DIR (the module's folder below the prefix),
# -DLIBDIR (the libraries' folder below the prefix), -DVERSION, -DSANITIZED
# (ON: sanitizer symbols may be exported as well) and -DPYTHON_PRELOAD (what
# a sanitized module needs loaded into Python ahead of it).

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(path
    include/Orvolib.h ${LIBDIR}/libOrvolib.a ${LIBDIR}/libOrvolib.so ${LIBDIR}/cmake/Orvolib/OrvolibConfig.cmake
    ${LIBDIR}/cmake/Orvolib/OrvolibConfigVersion.cmake ${LIBDIR}/pkgconfig/orvolib.pc
    bin/orvo-replay bin/orvo-eval bin/orvo-demo-recording bin/orvo-plot)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "cmake --install did not install ${path}")
  endif()
endforeach()
file(GLOB module ${prefix}/${PYTHON_DIR}/orvo*.so)
if(NOT module)
  message(FATAL_ERROR "cmake --install did not install the Python module in ${PYTHON_DIR}")
endif()

# The shared library exports the four entry points and the state record,
# and nothing of the library's own.
run("nm" ${NM} -D --defined-only --format=posix ${prefix}/${LIBDIR}/libOrvolib.so)
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  if(SANITIZED AND name MATCHES "^__odr_asan[.]")
    string(REGEX REPLACE "^__odr_asan[.]" "" name "${name}")
  endif()
  list(APPEND exported ${name})
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)
set(wanted _fminf detector_state orvo_anomalydetection_detect orvo_anomalydetection_init
    orvo_anomalydetection_learn)
if(NOT exported STREQUAL wanted)
  message(FATAL_ERROR "libOrvolib.so exports\n  ${exported}\nnot only\n  ${wanted}")
endif()

# The example through find_package(Orvolib), shared and static.
run("configuring the CMake example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/orvolib-c -B ${WORK_DIR}/cmake-example
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Debug)
run("building the CMake example" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-example)
foreach(example orvolib_example orvolib_example_static)
  run("running ${example}" ${WORK_DIR}/cmake-example/${example})
  if(NOT out MATCHES "^steady similarity [0-9]+, grown vibration [0-9]+\n$")
    message(FATAL_ERROR "${example} printed: ${out}")
  endif()
endforeach()

# The example through pkg-config.
file(MAKE_DIRECTORY ${WORK_DIR}/make-example)
run("building the pkg-config example" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    make -C ${WORK_DIR}/make-example -f ${SOURCE_DIR}/examples/orvolib-c/Makefile CC=${C_COMPILER}
    PKG_CONFIG=${PKG_CONFIG})
run("running the pkg-config example" ${WORK_DIR}/make-example/orvolib_example)
if(NOT out MATCHES "^steady similarity [0-9]+, grown vibration [0-9]+\n$")
  message(FATAL_ERROR "the pkg-config example printed: ${out}")
endif()
run("pkg-config --modversion" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --modversion orvolib)
if(NOT out STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config gives version ${out}, not ${VERSION}")
endif()

# The installed tools and module name the project's version.
foreach(tool orvo-replay orvo-eval orvo-demo-recording)
  run("${tool} --version" ${prefix}/bin/${tool} --version)
  if(NOT out STREQUAL "${tool} ${VERSION}\n")
    message(FATAL_ERROR "${tool} --version printed: ${out}")
  endif()
endforeach()
set(preload "")
if(PYTHON_PRELOAD)
  set(preload "LD_PRELOAD=${PYTHON_PRELOAD}" ASAN_OPTIONS=detect_leaks=0)
endif()
run("importing orvo from the prefix" ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} ${preload}
    ${PYTHON} -c "print(__import__('orvo').__version__)")
if(NOT out STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "orvo.__version__ is ${out}, not ${VERSION}")
endif()

# orvo-plot finds the module in its own prefix.
run("orvo-demo-recording" ${prefix}/bin/orvo-demo-recording -o ${WORK_DIR}/demo.csv)
run("the installed orvo-plot" ${CMAKE_COMMAND} -E env --unset=PYTHONPATH ${preload}
    ${PYTHON} ${prefix}/bin/orvo-plot ${WORK_DIR}/demo.csv --out ${WORK_DIR}/demo.png --size 400x300)
if(NOT EXISTS ${WORK_DIR}/demo.png)
  message(FATAL_ERROR "the installed orvo-plot drew nothing")
endif()
