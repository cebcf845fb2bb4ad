# Prints the size figures of a linked image: flash, static RAM by section,
# heap and stack. Figures only; the budgets are shown beside them.
#   cmake -DIMAGE=<elf> -DIMAGE_BIN=<bin> -DSIZE_TOOL=<size> -DNM_TOOL=<nm>
#         -P size-report.cmake
# Flash is the size of the raw binary: everything from the start of flash
# to the end of the last load image, alignment gaps included.

set(static_ram_budget 4860)
set(flash_aim 16384)

include(${CMAKE_CURRENT_LIST_DIR}/script-arguments.cmake)
vibrane_script_arguments(size-report FILES IMAGE IMAGE_BIN SET SIZE_TOOL NM_TOOL)
file(SIZE "${IMAGE_BIN}" flash)
get_filename_component(name "${IMAGE}" NAME)

execute_process(COMMAND ${SIZE_TOOL} -A -d ${IMAGE}
  OUTPUT_VARIABLE size_out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "size-report: ${SIZE_TOOL} failed on ${IMAGE}: ${err}")
endif()
execute_process(COMMAND ${NM_TOOL} ${IMAGE}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "size-report: ${NM_TOOL} failed on ${IMAGE}: ${err}")
endif()

# Section sizes of the static data in RAM.
foreach(sec data orvo bss)
  set(size_${sec} 0)
endforeach()
string(REPLACE "\n" ";" lines "${size_out}")
foreach(line IN LISTS lines)
  if(line MATCHES "^(\\.[A-Za-z0-9_.]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
    set(sec ${CMAKE_MATCH_1})
    if(sec STREQUAL ".data" OR sec STREQUAL ".orvo" OR sec STREQUAL ".bss")
      string(SUBSTRING ${sec} 1 -1 key)
      set(size_${key} ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()

# Linker-script symbols (hexadecimal values from nm).
foreach(sym _end _estack _Min_Heap_Size _Min_Stack_Size)
  if(NOT nm_out MATCHES "(^|\n)([0-9a-fA-F]+) [A-Za-z] ${sym}(\n|$)")
    message(FATAL_ERROR "size-report: symbol ${sym} not found in ${IMAGE}")
  endif()
  math(EXPR value_${sym} "0x${CMAKE_MATCH_2}")
endforeach()

math(EXPR static_ram "${size_data} + ${size_orvo} + ${size_bss}")
math(EXPR heap_limit "${value__estack} - ${value__Min_Stack_Size}")
math(EXPR heap_room "${heap_limit} - ${value__end}")
math(EXPR end_hex "${value__end}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR limit_hex "${heap_limit}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR estack_hex "${value__estack}" OUTPUT_FORMAT HEXADECIMAL)

message("${name}: flash ${flash} bytes of 524288 (aim under ${flash_aim})")
message("${name}: static RAM ${static_ram} bytes (budget ${static_ram_budget}):"
        " .data ${size_data}, .orvo ${size_orvo}, .bss ${size_bss}")
message("${name}: heap from ${end_hex} up to ${limit_hex}: ${heap_room} bytes"
        " (reserved at least ${value__Min_Heap_Size});"
        " stack ${value__Min_Stack_Size} bytes reserved below ${estack_hex}")
