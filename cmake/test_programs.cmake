# vibrane_test_runs(<test> <program>...): the test executable <test> runs
# the programs as subprocesses, so building it builds them. With Ninja the
# programs are a dependency of the test's link step only, so that the
# test's sources compile while the programs are built; other generators
# (Unix Makefiles, the preset host) know target-level dependencies only,
# which hold the test's compilation until the programs are linked.
function(vibrane_test_runs test)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    foreach(program IN LISTS ARGN)
      set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    endforeach()
  else()
    add_dependencies(${test} ${ARGN})
  endif()
endfunction()
