// Loading an image: the segments land in flash, symbols name addresses,
// and every kind of bad file gets a one-line error naming what is wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "elf_image.h"
#include "emu_test_support.h"

namespace elf_test {

using namespace emu_test;

// Offset of the program header of the first loadable segment.
size_t first_load_phdr(const std::vector<uint8_t>& b) {
  const uint32_t phoff = get32(b, 28);
  uint16_t phentsize, phnum;
  std::memcpy(&phentsize, b.data() + 42, 2);
  std::memcpy(&phnum, b.data() + 44, 2);
  for (uint16_t i = 0; i < phnum; ++i) {
    const size_t at = phoff + size_t{i} * phentsize;
    if (get32(b, at) == 1 /* PT_LOAD */ && get32(b, at + 16) != 0) return at;
  }
  return 0;
}

class ElfLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = test_image("emu_fpu_off");
    if (!fs::exists(good_)) GTEST_SKIP() << "test image " << good_ << " not built (build the firmware preset first)";
  }
  fs::path write(const std::string& name, const std::vector<uint8_t>& b) const { return dir_.write(name, b); }
  fs::path good_;
  ImageDir dir_{"emu_elf_"};
};

TEST_F(ElfLoad, GoodImageLandsInFlashWithSymbols) {
  const elf::ElfImage img = elf::ElfImage::load(good_.string());
  EXPECT_EQ(img.initial_sp(), 0x20018000u);
  const auto reset = img.address_of("Reset_Handler");
  ASSERT_TRUE(reset);
  EXPECT_EQ(img.reset_vector(), *reset | 1u);
  const auto sysinit = img.address_of("SystemInit");
  ASSERT_TRUE(sysinit);
  EXPECT_EQ(img.describe(*sysinit), "SystemInit");
  EXPECT_EQ(img.describe(*sysinit + 4), "SystemInit+0x4");
  // The flash bytes are the file's: the vector table's first word.
  EXPECT_EQ(img.word(elf::kFlashBase), 0x20018000u);
}

struct BadCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message;
};

TEST_F(ElfLoad, BadFilesAreRefusedWithTheReason) {
  const std::vector<uint8_t> good = bytes_of(good_);
  const size_t ph = first_load_phdr(good);
  ASSERT_NE(ph, 0u);
  const uint32_t seg_off = get32(good, ph + 4);
  const std::vector<BadCase> cases = {
      {"text",
       [](auto& b) {
         b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
       },
       "not an ELF file"},
      {"empty", [](auto& b) { b.clear(); }, "not an ELF file"},
      {"class64", [](auto& b) { b[4] = 2; }, "not a 32-bit ELF file"},
      {"bigendian", [](auto& b) { b[5] = 2; }, "little-endian"},
      {"x86", [](auto& b) { put16(b, 18, 3); }, "not an ARM ELF file"},
      {"object", [](auto& b) { put16(b, 16, 1); }, "not an executable"},
      {"outside", [ph](auto& b) { put32(b, ph + 12, 0x10000000); }, "lies outside flash"},
      {"pastflash", [ph](auto& b) { put32(b, ph + 12, 0x0807FFF0); }, "lies outside flash"},
      {"truncated", [seg_off](auto& b) { b.resize(seg_off + 8); }, "past the end of the file"},
      {"nosp", [seg_off](auto& b) { put32(b, seg_off, 0); }, "no vector table"},
      {"armreset", [seg_off](auto& b) { put32(b, seg_off + 4, get32(b, seg_off + 4) & ~1u); }, "no vector table"},
      {"elsewhere", [ph](auto& b) { put32(b, ph + 12, 0x08040000); }, "no vector table"},
  };
  for (const BadCase& c : cases) {
    std::vector<uint8_t> b = good;
    c.spoil(b);
    const fs::path p = write(c.name, b);
    try {
      (void)elf::ElfImage::load(p.string());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const elf::ImageError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": " << msg;
      EXPECT_EQ(msg.rfind(p.string(), 0), 0u) << c.name << ": the message names the file: " << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << c.name << ": one line: " << msg;
    }
  }
}

TEST(Demangle, CxxNamesReadAsTheSourceSpellsThemOthersStayAsStored) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"_ZN4orvo13scale_productEf", "orvo::scale_product(float)"},
      {"_ZN12_GLOBAL__N_18wait_sr1EP17I2C_HandleTypeDefmbmm",
       "(anonymous namespace)::wait_sr1(I2C_HandleTypeDef*, unsigned long, bool, unsigned long, unsigned long)"},
      {"main", "main"},                    // a C function
      {"_sidata", "_sidata"},              // a linker-script symbol
      {"_Znot_mangled", "_Znot_mangled"},  // looks mangled, is not: kept
  };
  for (const Case& c : cases) EXPECT_EQ(elf::demangle(c.stored), c.shown) << c.stored;
}

// The firmware's C++ functions in an anonymous namespace and in orvo::.
TEST(ElfSymbols, ReportsNameCxxFunctionsDemangledAndLookupsTakeEitherName) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image at " << firmware_image();
  const elf::ElfImage img = elf::ElfImage::load(firmware_image().string());
  const elf::Symbol* wait = img.find("_ZN12_GLOBAL__N_18wait_sr1EP17I2C_HandleTypeDefmmmm");
  ASSERT_TRUE(wait);
  const std::string shown =
      "(anonymous namespace)::wait_sr1(I2C_HandleTypeDef*, unsigned long, unsigned long, unsigned long, unsigned long)";
  EXPECT_EQ(img.describe(wait->address), shown);
  EXPECT_EQ(img.describe(wait->address + 0x1a), shown + "+0x1a");
  char at[16];
  std::snprintf(at, sizeof at, "0x%08X", wait->address + 2);
  EXPECT_EQ(img.address_and_name(wait->address + 2), std::string(at) + " (" + shown + "+0x2)");

  const elf::Symbol* scale = img.find("_ZN4orvo13scale_productEf");
  ASSERT_TRUE(scale);
  struct Lookup {
    const char* name;
    const elf::Symbol* expected;
  };
  const Lookup lookups[] = {
      {"(anonymous namespace)::wait_sr1", wait},  // without the parameters
      {"wait_sr1", wait},                         // without the scope
      {shown.c_str(), wait},                      // in full
      {"orvo::scale_product", scale},
      {"scale_product", scale},
      {"orvo::scale_product(float)", scale},
      {"wait_sr", nullptr},  // a part of a name is no name
      {"namespace)::wait_sr1", nullptr},
  };
  for (const Lookup& l : lookups) EXPECT_EQ(img.find(l.name), l.expected) << l.name;
  // A C name still finds its own symbol.
  ASSERT_TRUE(img.find("main"));
  EXPECT_EQ(img.find("main")->name, "main");
  EXPECT_EQ(img.describe(img.find("main")->address), "main");
}

TEST_F(ElfLoad, MissingFile) { EXPECT_THROW(elf::ElfImage::load(dir_.path("absent").string()), elf::ImageError); }

TEST_F(ElfLoad, CommandLineNamesTheProblemAndFails) {
  std::vector<uint8_t> b = bytes_of(good_);
  b[4] = 2;
  const fs::path p = write("class64", b);
  const Result r = run(VIBRANE_EMU, {p.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a 32-bit ELF file"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  const Result bad_opt = run(VIBRANE_EMU, {"--who-am-i", "0x100", good_.string()});
  EXPECT_EQ(bad_opt.status, 2);
  EXPECT_NE(bad_opt.err.find("--who-am-i"), std::string::npos) << bad_opt.err;
  const Result bad_profile = run(VIBRANE_EMU, {"--profile", "no_such_function", "--lines", "1", good_.string()});
  EXPECT_EQ(bad_profile.status, 2);
  EXPECT_NE(bad_profile.err.find("no_such_function"), std::string::npos) << bad_profile.err;
}

}  // namespace elf_test
