/* The firmware's own static data in vibrane-sim: the initialised and the
   zero-initialised variables of the application, the board code, our HAL
   and the library, gathered into one section between two symbols, so that
   a warm reset can bring them back to their values at start-up, as the
   reset handler's .data copy and .bss clear do on the board. The library's
   record stays in its own section (.orvo), outside, as on the board. */
SECTIONS
{
  .vibrane_firmware_state :
  {
    vibrane_firmware_state_start = .;
    *CMakeFiles/main.dir/*.o(.data .data.* .bss .bss.* COMMON)
    *CMakeFiles/vibrane_board.dir/*.o(.data .data.* .bss .bss.* COMMON)
    *libvibrane_hal.a:*(.data .data.* .bss .bss.* COMMON)
    *libOrvolib.a:*(.data .data.* .bss .bss.* COMMON)
    vibrane_firmware_state_end = .;
  }
}
INSERT AFTER .data;
