/*
 * Holds one table of registers and writes from it the XML target description that GDB fetches in
 * pieces. A register's index in the table is its number in the description, and build_xml() picks
 * rows by index, so the two must change together. The text is built on first use and kept, so
 * pieces read at different offsets belong to the same document.
 */
#include "target_description.h"

#include <unicorn/unicorn.h>

#include <array>

namespace gdb {
namespace {

// Relies on the engine numbering s0 to s31 consecutively: d<n> starts at kS0 + 2n, so d5 is kS0 +
// 10 and covers s10 and s11.
constexpr int kS0 = UC_ARM_REG_S0;

// Inserting a row renumbers those after it and shifts the ranges in build_xml(). The pc row has 0
// as engine_id because its source is Pc, not an engine register.
constexpr std::array<RegisterInfo, 40> kRegisters = {{
    {"r0", 4, RegisterSource::Core, UC_ARM_REG_R0},
    {"r1", 4, RegisterSource::Core, UC_ARM_REG_R1},
    {"r2", 4, RegisterSource::Core, UC_ARM_REG_R2},
    {"r3", 4, RegisterSource::Core, UC_ARM_REG_R3},
    {"r4", 4, RegisterSource::Core, UC_ARM_REG_R4},
    {"r5", 4, RegisterSource::Core, UC_ARM_REG_R5},
    {"r6", 4, RegisterSource::Core, UC_ARM_REG_R6},
    {"r7", 4, RegisterSource::Core, UC_ARM_REG_R7},
    {"r8", 4, RegisterSource::Core, UC_ARM_REG_R8},
    {"r9", 4, RegisterSource::Core, UC_ARM_REG_R9},
    {"r10", 4, RegisterSource::Core, UC_ARM_REG_R10},
    {"r11", 4, RegisterSource::Core, UC_ARM_REG_R11},
    {"r12", 4, RegisterSource::Core, UC_ARM_REG_R12},
    {"sp", 4, RegisterSource::Core, UC_ARM_REG_SP},
    {"lr", 4, RegisterSource::Core, UC_ARM_REG_LR},
    {"pc", 4, RegisterSource::Pc, 0},
    {"xpsr", 4, RegisterSource::Xpsr, UC_ARM_REG_XPSR},
    {"msp", 4, RegisterSource::Core, UC_ARM_REG_MSP},
    {"psp", 4, RegisterSource::Core, UC_ARM_REG_PSP},
    {"primask", 4, RegisterSource::Core, UC_ARM_REG_PRIMASK},
    {"basepri", 4, RegisterSource::Core, UC_ARM_REG_BASEPRI},
    {"faultmask", 4, RegisterSource::Core, UC_ARM_REG_FAULTMASK},
    {"control", 4, RegisterSource::Core, UC_ARM_REG_CONTROL},
    {"d0", 8, RegisterSource::Double, kS0 + 0},
    {"d1", 8, RegisterSource::Double, kS0 + 2},
    {"d2", 8, RegisterSource::Double, kS0 + 4},
    {"d3", 8, RegisterSource::Double, kS0 + 6},
    {"d4", 8, RegisterSource::Double, kS0 + 8},
    {"d5", 8, RegisterSource::Double, kS0 + 10},
    {"d6", 8, RegisterSource::Double, kS0 + 12},
    {"d7", 8, RegisterSource::Double, kS0 + 14},
    {"d8", 8, RegisterSource::Double, kS0 + 16},
    {"d9", 8, RegisterSource::Double, kS0 + 18},
    {"d10", 8, RegisterSource::Double, kS0 + 20},
    {"d11", 8, RegisterSource::Double, kS0 + 22},
    {"d12", 8, RegisterSource::Double, kS0 + 24},
    {"d13", 8, RegisterSource::Double, kS0 + 26},
    {"d14", 8, RegisterSource::Double, kS0 + 28},
    {"d15", 8, RegisterSource::Double, kS0 + 30},
    {"fpscr", 4, RegisterSource::Core, UC_ARM_REG_FPSCR},
}};

// For n = 23 with type ieee_double and group float this gives name d0, bitsize 64 (8 bytes * 8)
// and regnum 23. Without a group the attribute is left out.
std::string reg_line(std::size_t n, const char* type, const char* group = nullptr) {
  const RegisterInfo& r = kRegisters[n];
  std::string line = "<reg name=\"" + std::string(r.name) + "\" bitsize=\"" + std::to_string(r.bytes * 8) +
                     "\" regnum=\"" + std::to_string(n) + "\" type=\"" + type + "\"";
  if (group) line += std::string(" group=\"") + group + "\"";
  return line + "/>\n";
}

std::string build_xml() {
  std::string x =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "<architecture>arm</architecture>\n";
  // The core: GDB knows an M-profile target by this feature (no CPSR, xPSR).
  x += "<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (std::size_t n = 0; n <= 12; ++n) x += reg_line(n, "uint32");
  x += reg_line(13, "data_ptr");
  x += reg_line(14, "int");
  x += reg_line(15, "code_ptr");
  x += reg_line(16, "int");
  x += "</feature>\n";
  // The two stack pointers (the unwinder uses them across exception frames).
  x += "<feature name=\"org.gnu.gdb.arm.m-system\">\n";
  x += reg_line(17, "data_ptr", "system");
  x += reg_line(18, "data_ptr", "system");
  x += "</feature>\n";
  // Not a feature name GDB defines itself: it still lists the registers, here primask to control
  // (19 to 22), but attaches no special meaning to them.
  x += "<feature name=\"org.vibrane.arm.m-special\">\n";
  for (std::size_t n = 19; n <= 22; ++n) x += reg_line(n, "uint32", "system");
  x += "</feature>\n";
  // FPv4-SP-D16: sixteen doubles over the 32 singles; GDB shows s0-s31.
  x += "<feature name=\"org.gnu.gdb.arm.vfp\">\n";
  for (std::size_t n = 23; n <= 38; ++n) x += reg_line(n, "ieee_double", "float");
  x += reg_line(39, "int", "float");
  x += "</feature>\n</target>\n";
  return x;
}

}  // namespace

std::size_t register_count() { return kRegisters.size(); }
// at() throws std::out_of_range for a number past the table.
const RegisterInfo& register_info(std::size_t number) { return kRegisters.at(number); }

const std::string& target_xml() {
  static const std::string xml = build_xml();
  return xml;
}

std::string read_feature(std::string_view annex, uint32_t offset, uint32_t length) {
  if (annex != "target.xml") return {};
  const std::string& xml = target_xml();
  // Reading at or past the end is a normal end of transfer, `l` with no data, unlike the empty
  // string for an unknown annex.
  if (offset >= xml.size()) return "l";
  // The check above keeps the subtraction from wrapping. Of a 100-byte text, offset 60 and length
  // 30 give `m` and 30 bytes; length 40 gives `l` and the last 40.
  const std::size_t n = std::min<std::size_t>(length, xml.size() - offset);
  return (offset + n < xml.size() ? "m" : "l") + xml.substr(offset, n);
}

}  // namespace gdb
