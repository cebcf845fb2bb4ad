# The heap and stack reservation must fail the link when the static data
# leaves less than _Min_Heap_Size + _Min_Stack_Size (0x600) bytes of RAM.
#
# Links a minimal image (the firmware's start-up and linker script, a
# zero-initialised array of a chosen size) with the cross toolchain:
#   1. with a small array, to learn where .bss ends without the array;
#   2. with the largest array that leaves exactly the reservation: must link;
#   3. with 8 bytes more: must fail with the linker's region message.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -P reservation_check.cmake

foreach(var SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "reservation check: ${var} is not set")
  endif()
endforeach()

# Compiler and CPU flags exactly as the firmware preset uses them.
include(${SOURCE_DIR}/cmake/toolchain-arm-none-eabi.cmake)
find_program(cc ${CMAKE_C_COMPILER})
string(REGEX REPLACE "gcc$" "nm" nm_name "${CMAKE_C_COMPILER}")
find_program(nm ${nm_name})
if(NOT cc OR NOT nm)
  message(FATAL_ERROR "reservation check: ${CMAKE_C_COMPILER} or ${nm_name} not found; "
                      "install gcc-arm-none-eabi and binutils-arm-none-eabi (scripts/setup.sh)")
endif()
separate_arguments(cpu_flags UNIX_COMMAND "${VIBRANE_CPU_FLAGS}")

set(ram_end 0x20018000)
set(reservation 0x600)  # _Min_Heap_Size + _Min_Stack_Size
set(script ${SOURCE_DIR}/firmware/STM32F401RETX_FLASH.ld)
set(startup ${SOURCE_DIR}/Core/Startup/startup_stm32f401retx.s)

file(MAKE_DIRECTORY ${WORK_DIR})
set(source ${WORK_DIR}/filler.c)
# The core exception handlers other than HardFault and SysTick are the
# emulator test images' (C++, compiled by the same driver).
set(handlers ${SOURCE_DIR}/tests/emu/target/handlers.cpp)
file(WRITE ${source} [=[
/* Minimal image: the rest of the handlers the vector table needs, and a
 * zero-initialised array of FILL bytes that main keeps alive. */
volatile unsigned char filler[FILL];
void SystemInit(void) {}
void HardFault_Handler(void) { for (;;) {} }
void SysTick_Handler(void) {}
int main(void) { filler[0] = 1; return filler[FILL - 1]; }
]=])

# Links with an array of <fill> bytes; sets <rc> and <log>.
function(link_with fill out rc_var log_var)
  execute_process(
    COMMAND ${cc} ${cpu_flags} -Os -ffunction-sections -fdata-sections --specs=nano.specs
            -DFILL=${fill} ${startup} ${source} ${handlers}
            -T ${script} -Wl,--gc-sections -o ${out}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out_text ERROR_VARIABLE err_text)
  set(${rc_var} ${rc} PARENT_SCOPE)
  set(${log_var} "${out_text}${err_text}" PARENT_SCOPE)
endfunction()

function(symbol_value elf name out_var)
  execute_process(COMMAND ${nm} ${elf} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT syms MATCHES "(^|\n)([0-9a-fA-F]+) [A-Za-z] ${name}(\n|$)")
    message(FATAL_ERROR "reservation check: no symbol ${name} in ${elf}")
  endif()
  math(EXPR value "0x${CMAKE_MATCH_2}")
  set(${out_var} ${value} PARENT_SCOPE)
endfunction()

# 1. Where .bss ends with an 8-byte array.
link_with(8 ${WORK_DIR}/base.elf rc log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reservation check: the minimal image does not link:\n${log}")
endif()
symbol_value(${WORK_DIR}/base.elf _ebss base_ebss)

# 2. Each further 8 bytes of array move _ebss by 8. The largest array for
#    which align8(_ebss) + 0x600 still ends at or below the end of RAM:
math(EXPR base_end "(${base_ebss} + 7) / 8 * 8")
math(EXPR extra "(${ram_end} - ${reservation} - ${base_end}) / 8 * 8")
math(EXPR fit "8 + ${extra}")
link_with(${fit} ${WORK_DIR}/fit.elf rc log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reservation check: an array of ${fit} bytes leaves exactly the "
                      "minimum heap and stack, yet the link failed:\n${log}")
endif()
symbol_value(${WORK_DIR}/fit.elf _end fit_end)
math(EXPR room "${ram_end} - ${fit_end}")
if(NOT room EQUAL reservation)
  message(FATAL_ERROR "reservation check: expected ${reservation} bytes between _end and the end "
                      "of RAM with an array of ${fit} bytes, found ${room}")
endif()

# 3. Eight bytes more leave too little: the link must fail, and say why.
math(EXPR too_big "${fit} + 8")
link_with(${too_big} ${WORK_DIR}/too_big.elf rc log)
if(rc EQUAL 0)
  message(FATAL_ERROR "reservation check: an array of ${too_big} bytes leaves less than the "
                      "minimum heap and stack, yet the link succeeded")
endif()
if(NOT log MATCHES "\\._user_heap_stack' will not fit in region `RAM'"
   OR NOT log MATCHES "region `RAM' overflowed by 8 bytes")
  message(FATAL_ERROR "reservation check: the link failed, but not with the reservation "
                      "message:\n${log}")
endif()
message("reservation check: ${fit}-byte array links, ${too_big}-byte array fails:\n${log}")
