# Unity builds of the test programs (VIBRANE_UNITY_TESTS, on in the preset
# host-asan). Under the sanitizers each test source spends most of its
# compile time on what every test source shares: GoogleTest's templates
# instantiated again, the project's headers and their inline functions
# compiled again. A unity build compiles a few sources of one target as one
# translation unit, so that is done once per batch instead of once per
# source.
#
# The sources of a batch are one translation unit: what each test source
# keeps to itself lives in a namespace named after the source (register
# constants, fixtures, helpers), never at file scope of an unnamed
# namespace, where two sources' names would collide. CMake leaves out of
# the batches, on its own, a source with compile definitions or options of
# its own; SKIP_UNITY_BUILD_INCLUSION leaves out any other.
#
# Builds without the option (the preset host, a build of your own) compile
# every test source on its own, so a missing #include still shows there.

option(VIBRANE_UNITY_TESTS "Compile the test programs' sources a few at a time, as one translation unit" OFF)

# Sources per batch: fewer batches take less compile time in all; more
# batches keep more cores busy at the end of the build.
set(VIBRANE_UNITY_TESTS_BATCH_SIZE 4 CACHE STRING "Test sources per unity translation unit")

# Every executable and static library defined in <dir> and below with more
# than one C++ source takes a unity build of them.
function(vibrane_unity_test_programs dir)
  if(NOT VIBRANE_UNITY_TESTS)
    return()
  endif()
  vibrane_targets_below(${dir} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" AND count GREATER 1)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE
                                                                              ${VIBRANE_UNITY_TESTS_BATCH_SIZE})
    endif()
  endforeach()
endfunction()
