// The firmware's functions the emulator watches by name: the endless stops
// (the firmware's own Error_Handler, the fault handlers and the default
// handler) and the system-call hooks newlib calls (traced). One table, so
// that what is watched and how a traced call prints are said once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace emu {

enum class SymbolUse {
  EndlessStop,  // the firmware stops here on purpose; the report names the place only
  FaultStop,    // a fault or default handler; the report also names the fault that led there
  SystemCall,   // a newlib hook; its calls are recorded (and traced with --trace calls)
};

// How the call trace prints a traced call's arguments and result.
enum class CallArguments {
  Number,                // (fd) or (increment)
  NumberBufferAndCount,  // (fd, buffer address, byte count)
};
enum class CallResult {
  Number,
  Address,  // a pointer: hexadecimal
};

struct FirmwareSymbol {
  const char* name;
  SymbolUse use;
  CallArguments arguments = CallArguments::Number;
  CallResult result = CallResult::Number;
};

inline constexpr FirmwareSymbol kFirmwareSymbols[] = {
    {"Error_Handler", SymbolUse::EndlessStop},
    {"HardFault_Handler", SymbolUse::FaultStop},
    {"NMI_Handler", SymbolUse::FaultStop},
    {"MemManage_Handler", SymbolUse::FaultStop},
    {"BusFault_Handler", SymbolUse::FaultStop},
    {"UsageFault_Handler", SymbolUse::FaultStop},
    {"Default_Handler", SymbolUse::FaultStop},
    {"_write", SymbolUse::SystemCall, CallArguments::NumberBufferAndCount},
    {"_sbrk", SymbolUse::SystemCall, CallArguments::Number, CallResult::Address},
    {"_fstat", SymbolUse::SystemCall},
    {"_isatty", SymbolUse::SystemCall},
    {"_read", SymbolUse::SystemCall, CallArguments::NumberBufferAndCount},
    {"_close", SymbolUse::SystemCall},
    {"_lseek", SymbolUse::SystemCall},
};

// The table's entry for a name, or nullptr.
inline const FirmwareSymbol* firmware_symbol(std::string_view name) {
  for (const FirmwareSymbol& s : kFirmwareSymbols)
    if (name == s.name) return &s;
  return nullptr;
}

// The endless stops (both kinds), in table order.
inline std::vector<std::string> endless_stop_names() {
  std::vector<std::string> out;
  for (const FirmwareSymbol& s : kFirmwareSymbols)
    if (s.use != SymbolUse::SystemCall) out.emplace_back(s.name);
  return out;
}

// The system-call hooks, in table order.
inline std::vector<std::string> system_call_names() {
  std::vector<std::string> out;
  for (const FirmwareSymbol& s : kFirmwareSymbols)
    if (s.use == SymbolUse::SystemCall) out.emplace_back(s.name);
  return out;
}

}  // namespace emu
