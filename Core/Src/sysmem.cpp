// Heap break for the standard library's allocator.
//
// The heap runs from _end (the first 8-byte aligned address after .bss, set
// by the linker script) upward to _estack - _Min_Stack_Size; the top
// _Min_Stack_Size bytes of RAM stay for the main stack. The allocator asks
// for memory here and never gives any back; the only allocation in the
// firmware is standard output's buffer.
#include <cerrno>
#include <cstddef>
#include <cstdint>

// Linker-script symbols: only their addresses carry a value.
extern "C" {
extern std::uint8_t _end[];             // start of the heap
extern std::uint8_t _estack[];          // end of RAM
extern std::uint8_t _Min_Stack_Size[];  // address = bytes kept for the stack
}

// Current break; 0 until the first call. Local to this file, under its
// plain name in the symbol table so that tools reading the image find it.
static std::uint8_t* heap_break asm("__sbrk_heap_end") = nullptr;

// Moves the break by incr bytes and returns the previous break, or
// (void *)-1 with errno ENOMEM when the new break would lie above the heap
// limit or below the start of the heap; the break is then unchanged. It
// does not look at the actual stack pointer.
extern "C" void* _sbrk(std::ptrdiff_t incr) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(_end);
  const std::uintptr_t limit =
      reinterpret_cast<std::uintptr_t>(_estack) - reinterpret_cast<std::uintptr_t>(_Min_Stack_Size);

  if (heap_break == nullptr) {
    heap_break = _end;
  }
  std::uint8_t* const previous = heap_break;
  const std::uintptr_t brk = reinterpret_cast<std::uintptr_t>(previous);

  // Compare room, not end addresses, so that no sum can wrap around.
  const std::uintptr_t magnitude =
      incr >= 0 ? static_cast<std::uintptr_t>(incr) : std::uintptr_t{0} - static_cast<std::uintptr_t>(incr);
  const bool fits = incr >= 0 ? (brk <= limit && magnitude <= limit - brk) : magnitude <= brk - start;
  if (!fits) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(~std::uintptr_t{0});
  }

  heap_break = reinterpret_cast<std::uint8_t*>(incr >= 0 ? brk + magnitude : brk - magnitude);
  return previous;
}
