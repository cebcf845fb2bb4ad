# Runs the crosscheck: the Cortex-M4 image under QEMU, the host runner, and
# the comparer over both sets of records. Called by CTest as
#   cmake -DQEMU=... -DIMAGE=... -DHOST_RUNNER=... -DCOMPARER=... -DWORK_DIR=... -P run_crosscheck.cmake
# Every failure, a missing image included, ends with FATAL_ERROR and so fails
# the test.
foreach(var QEMU IMAGE HOST_RUNNER COMPARER WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "crosscheck: ${var} was not given to run_crosscheck.cmake")
  endif()
endforeach()

if(NOT EXISTS "${QEMU}")
  message(FATAL_ERROR "crosscheck: qemu-system-arm not found (${QEMU}); scripts/setup.sh installs it")
endif()
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "crosscheck: Cortex-M4 image ${IMAGE} is missing; build the firmware preset first "
                      "(cmake --preset firmware && cmake --build --preset firmware, as scripts/test.sh does)")
endif()

# An image older than the sources it is built from would be compared as if
# it were current; ask for a rebuild instead.
get_filename_component(source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
file(GLOB image_sources
  "${CMAKE_CURRENT_LIST_DIR}/sequences.*"
  "${CMAKE_CURRENT_LIST_DIR}/record_writer.*"
  "${CMAKE_CURRENT_LIST_DIR}/target/*"
  "${source_root}/Orvolib/*"
  "${source_root}/Core/Inc/Orvolib.h")
foreach(source ${image_sources})
  if("${source}" IS_NEWER_THAN "${IMAGE}")
    message(FATAL_ERROR "crosscheck: Cortex-M4 image ${IMAGE} is older than ${source}; "
                        "rebuild the firmware preset (cmake --build --preset firmware)")
  endif()
endforeach()

set(target_records "${WORK_DIR}/crosscheck_target.txt")
set(host_records "${WORK_DIR}/crosscheck_host.txt")
file(REMOVE "${target_records}" "${host_records}")

# The image writes its records over semihosting into a file; the serial
# port and the monitor are switched off. A hung image is killed after 30 s
# (a complete run takes well under a second).
# QEMU's option syntax escapes a comma in a value by doubling it.
string(REPLACE "," ",," chardev_path "${target_records}")
set(qemu_command
  "${QEMU}" -M netduinoplus2 -nographic -monitor none -serial null
  -chardev "file,id=records,path=${chardev_path}"
  -semihosting-config enable=on,target=native,chardev=records
  -kernel "${IMAGE}")
list(JOIN qemu_command " " qemu_text)
message(STATUS "crosscheck: ${qemu_text}")
execute_process(COMMAND ${qemu_command}
  TIMEOUT 30
  RESULT_VARIABLE qemu_result
  OUTPUT_VARIABLE qemu_output
  ERROR_VARIABLE qemu_output)
if(NOT qemu_result EQUAL 0)
  set(tail "")
  if(EXISTS "${target_records}")
    file(STRINGS "${target_records}" lines)
    list(LENGTH lines count)
    if(count GREATER 0)
      list(GET lines -1 tail)
      set(tail "; last record line: ${tail}")
    endif()
  endif()
  message(FATAL_ERROR "crosscheck: QEMU run of ${IMAGE} failed (${qemu_result}) ${qemu_output}${tail}")
endif()

execute_process(COMMAND "${HOST_RUNNER}"
  OUTPUT_FILE "${host_records}"
  RESULT_VARIABLE host_result
  ERROR_VARIABLE host_error)
if(NOT host_result EQUAL 0)
  message(FATAL_ERROR "crosscheck: host runner failed (${host_result}): ${host_error}")
endif()

execute_process(COMMAND "${COMPARER}" "${host_records}" "${target_records}"
  RESULT_VARIABLE compare_result)
if(NOT compare_result EQUAL 0)
  message(FATAL_ERROR "crosscheck: the host and the Cortex-M4 results differ (records in ${host_records} and ${target_records})")
endif()
