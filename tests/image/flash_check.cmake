# The flash target on a machine without a flashing tool must fail and say
# what to install. Skipped (exit code 77) where openocd or st-flash exists,
# since it would then try to reach a board.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -P flash_check.cmake

foreach(var SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "flash check: ${var} is not set")
  endif()
endforeach()
find_program(openocd openocd)
find_program(st_flash st-flash)
if(openocd OR st_flash)
  message("flash check: skipped, a flashing tool is installed (${openocd} ${st_flash})")
  cmake_language(EXIT 77)
endif()

# Stand-in image files: the script must refuse before touching them.
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/image.elf "")
file(WRITE ${WORK_DIR}/image.bin "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${WORK_DIR}/image.elf -DIMAGE_BIN=${WORK_DIR}/image.bin
          -P ${SOURCE_DIR}/firmware/flash.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# CMake wraps long messages; compare with the line breaks folded.
string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "flash check: flashing without a tool reported success:\n${out}${err}")
endif()
if(NOT err MATCHES "neither openocd nor st-flash is installed"
   OR NOT err MATCHES "apt-get install openocd"
   OR NOT err MATCHES "apt-get install stlink-tools")
  message(FATAL_ERROR "flash check: the failure does not say what to install:\n${out}${err}")
endif()

# A missing image is named before anything else.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${WORK_DIR}/missing.elf -DIMAGE_BIN=${WORK_DIR}/image.bin
          -P ${SOURCE_DIR}/firmware/flash.cmake
  RESULT_VARIABLE rc ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
if(rc EQUAL 0 OR NOT err MATCHES "missing\\.elf does not exist")
  message(FATAL_ERROR "flash check: a missing image is not reported:\n${err}")
endif()
message("flash check: without a tool the flash step fails and names what to install")
