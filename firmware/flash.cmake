# Writes an image to the board through its ST-LINK probe, with OpenOCD if
# installed, otherwise with st-flash; fails with what to install when
# neither is there.
#   cmake -DIMAGE=<elf> -DIMAGE_BIN=<bin> -P flash.cmake

include(${CMAKE_CURRENT_LIST_DIR}/script-arguments.cmake)
vibrane_script_arguments(flash FILES IMAGE IMAGE_BIN HINT "; build the image first")

find_program(OPENOCD openocd)
find_program(ST_FLASH st-flash)

if(OPENOCD)
  message("flash: writing ${IMAGE} with ${OPENOCD}")
  execute_process(
    COMMAND ${OPENOCD} -f interface/stlink.cfg -f target/stm32f4x.cfg
            -c "program ${IMAGE} verify reset exit"
    RESULT_VARIABLE rc)
elseif(ST_FLASH)
  message("flash: writing ${IMAGE_BIN} at 0x08000000 with ${ST_FLASH}")
  execute_process(
    COMMAND ${ST_FLASH} --reset write ${IMAGE_BIN} 0x08000000
    RESULT_VARIABLE rc)
else()
  message(FATAL_ERROR
    "flash: neither openocd nor st-flash is installed; install one of them "
    "(Debian: apt-get install openocd, or apt-get install stlink-tools) "
    "and connect the board's ST-LINK USB port")
endif()

if(NOT rc EQUAL 0)
  message(FATAL_ERROR "flash: writing the image failed (exit status ${rc})")
endif()
message("flash: done")
