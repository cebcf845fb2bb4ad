/* Memory layout of the vibrane image on the STM32F401RE.
 *
 * Flash holds the vector table, code, constants, the function tables and the
 * load images of .data and .orvo. RAM holds, from the bottom: .data, .orvo
 * (the detector's state record), .bss, then the heap growing up from _end
 * and the main stack growing down from _estack.
 *
 * Reset_Handler copies _sidata -> [_sdata, _edata) and clears
 * [_sbss, _ebss). .orvo lies between the two ranges, so start-up leaves it
 * alone: it keeps whatever the RAM held (the previous run's state after a
 * warm reset) until the library's init sets it.
 */

ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 512K
  RAM   (xrw) : ORIGIN = 0x20000000, LENGTH = 96K
}

/* Initial main stack pointer: the first address past the end of RAM. */
_estack = ORIGIN(RAM) + LENGTH(RAM);

/* Least heap and stack that must remain after the static data; the link
 * fails when they do not fit (see ._user_heap_stack). _sbrk keeps the top
 * _Min_Stack_Size bytes of RAM for the stack. */
_Min_Heap_Size = 0x200;
_Min_Stack_Size = 0x400;

SECTIONS
{
  /* The processor reads the vector table at 0x08000000 on reset. */
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } >FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text)
    *(.text*)
    *(.glue_7)
    *(.glue_7t)
    *(.vfp11_veneer)
    *(.v4_bx)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
    _etext = .;
  } >FLASH

  .rodata :
  {
    . = ALIGN(4);
    *(.rodata)
    *(.rodata*)
    . = ALIGN(4);
  } >FLASH

  /* Unwind tables of the toolchain's libraries; the firmware never reads
   * them (no exceptions), but the linker keeps what they reference. */
  .ARM.extab :
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } >FLASH

  .ARM :
  {
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
  } >FLASH

  /* Tables run by __libc_init_array before main; the finalisation table
   * is never run, since main does not return. */
  .preinit_array :
  {
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array*))
    __preinit_array_end = .;
    . = ALIGN(4);
  } >FLASH

  .init_array :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    __init_array_end = .;
    . = ALIGN(4);
  } >FLASH

  .fini_array :
  {
    . = ALIGN(4);
    __fini_array_start = .;
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    __fini_array_end = .;
    . = ALIGN(4);
  } >FLASH

  /* Initialised data: runs in RAM, its initial values are stored in flash
   * at _sidata and copied word by word at start-up. */
  _sidata = LOADADDR(.data);

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data)
    *(.data*)
    . = ALIGN(4);
    _edata = .;
  } >RAM AT> FLASH

  /* The detector's state record, directly after .data in RAM and with its
   * (all-zero) load image directly after that of .data in flash. It is a
   * loadable section on purpose, so that its place in the image is fixed,
   * but Reset_Handler neither copies nor clears it. */
  .orvo :
  {
    . = ALIGN(4);
    KEEP(*(.orvo))
    KEEP(*(.orvo.*))
    . = ALIGN(4);
  } >RAM AT> FLASH

  /* Zero-initialised data, cleared word by word at start-up. */
  .bss :
  {
    . = ALIGN(4);
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } >RAM

  /* Reservation check only: this section has no contents, but it does not
   * fit into RAM unless the minimum heap and stack remain after .bss.
   * _end, the start of the heap, is the first 8-byte aligned address after
   * .bss. Neither the heap nor the stack is bounded by it at run time. */
  ._user_heap_stack (NOLOAD) :
  {
    . = ALIGN(8);
    PROVIDE(end = .);
    _end = .;
    . = . + _Min_Heap_Size;
    . = . + _Min_Stack_Size;
    . = ALIGN(8);
  } >RAM

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
