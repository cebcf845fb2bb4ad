# End-to-end check of the comparer program on real host records: equal
# records pass with the summary line, one flipped bit and a run cut short
# fail with the right message. Called by CTest as
#   cmake -DHOST_RUNNER=... -DCOMPARER=... -DWORK_DIR=... -P compare_cli_check.cmake
foreach(var HOST_RUNNER COMPARER WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "compare check: ${var} was not given")
  endif()
endforeach()

set(records "${WORK_DIR}/compare_check_host.txt")
execute_process(COMMAND "${HOST_RUNNER}" OUTPUT_FILE "${records}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compare check: host runner failed (${rc})")
endif()
file(READ "${records}" text)

# Runs the comparer on the host records and `variant`; checks its exit
# status and that its output contains `expected`.
function(expect_compare name variant want_rc expected)
  set(path "${WORK_DIR}/compare_check_${name}.txt")
  file(WRITE "${path}" "${variant}")
  execute_process(COMMAND "${COMPARER}" "${records}" "${path}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${expected}" found)
  if(NOT rc EQUAL want_rc OR found EQUAL -1)
    message(FATAL_ERROR "compare check ${name}: exit ${rc} (wanted ${want_rc}), output:\n${out}\n"
                        "wanted it to contain: ${expected}")
  endif()
  message(STATUS "compare check ${name}: ${out}")
endfunction()

expect_compare(same "${text}" 0 "host and Cortex-M4 agree")

set(from "last_scale=4007AE14")
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "compare check: no ${from} in the host records")
endif()
string(LENGTH "${from}" length)
math(EXPR after "${at} + ${length}")
string(SUBSTRING "${text}" 0 ${at} head)
string(SUBSTRING "${text}" ${after} -1 rest)
expect_compare(one_bit "${head}last_scale=4007AE15${rest}" 1
  "MISMATCH in sequence 1 \"detect_before_learning\", call 1 (init), field last_scale: host 0x4007AE14, target 0x4007AE15")

string(FIND "${text}" "\nE " end_at REVERSE)
math(EXPR end_at "${end_at} + 1")
string(SUBSTRING "${text}" 0 ${end_at} truncated)
expect_compare(cut_short "${truncated}" 1 "without its end record")
