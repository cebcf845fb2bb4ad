// Checks of the linked firmware image: vector table, section order and
// placement, and the linker-script symbols that start-up and _sbrk use.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "elf_image.h"

namespace image_test {
namespace {

using elf::ElfImage;
using elf::Section;

constexpr std::uint32_t flash_start = 0x08000000u;
constexpr std::uint32_t flash_end = 0x08080000u;  // 512 KiB
constexpr std::uint32_t ram_start = 0x20000000u;
constexpr std::uint32_t ram_end = 0x20018000u;  // 96 KiB
constexpr int vector_words = 101;

class ImageLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = VIBRANE_IMAGE;
    if (!std::filesystem::exists(path)) {
      load_error_ = "firmware image " + path +
                    " is missing: build the firmware preset first "
                    "(cmake --preset firmware && cmake --build --preset firmware)";
      return;
    }
    try {
      image_ = std::make_unique<ElfImage>(ElfImage::load(path));
    } catch (const std::exception& e) {
      load_error_ = e.what();
    }
  }
  static void TearDownTestSuite() { image_.reset(); }

  void SetUp() override { ASSERT_TRUE(image_ != nullptr) << load_error_; }

  static const ElfImage& image() { return *image_; }

  static const Section& sec(const std::string& name) {
    const Section* s = image_->section(name);
    if (s == nullptr) {
      throw std::runtime_error("image has no section " + name);
    }
    return *s;
  }
  static std::uint32_t sym(const std::string& name) {
    const auto s = image_->symbol(name);
    if (!s) {
      throw std::runtime_error("image has no symbol " + name);
    }
    return s->value;
  }
  static std::uint32_t vector(int word) { return image_->word_at(flash_start + 4u * static_cast<std::uint32_t>(word)); }

 private:
  static inline std::unique_ptr<ElfImage> image_;
  static inline std::string load_error_;
};

// Device interrupt number -> handler name, for every slot the chip implements.
const std::vector<std::pair<int, std::string>> device_handlers = {
    {0, "WWDG_IRQHandler"},
    {1, "PVD_IRQHandler"},
    {2, "TAMP_STAMP_IRQHandler"},
    {3, "RTC_WKUP_IRQHandler"},
    {4, "FLASH_IRQHandler"},
    {5, "RCC_IRQHandler"},
    {6, "EXTI0_IRQHandler"},
    {7, "EXTI1_IRQHandler"},
    {8, "EXTI2_IRQHandler"},
    {9, "EXTI3_IRQHandler"},
    {10, "EXTI4_IRQHandler"},
    {11, "DMA1_Stream0_IRQHandler"},
    {12, "DMA1_Stream1_IRQHandler"},
    {13, "DMA1_Stream2_IRQHandler"},
    {14, "DMA1_Stream3_IRQHandler"},
    {15, "DMA1_Stream4_IRQHandler"},
    {16, "DMA1_Stream5_IRQHandler"},
    {17, "DMA1_Stream6_IRQHandler"},
    {18, "ADC_IRQHandler"},
    {23, "EXTI9_5_IRQHandler"},
    {24, "TIM1_BRK_TIM9_IRQHandler"},
    {25, "TIM1_UP_TIM10_IRQHandler"},
    {26, "TIM1_TRG_COM_TIM11_IRQHandler"},
    {27, "TIM1_CC_IRQHandler"},
    {28, "TIM2_IRQHandler"},
    {29, "TIM3_IRQHandler"},
    {30, "TIM4_IRQHandler"},
    {31, "I2C1_EV_IRQHandler"},
    {32, "I2C1_ER_IRQHandler"},
    {33, "I2C2_EV_IRQHandler"},
    {34, "I2C2_ER_IRQHandler"},
    {35, "SPI1_IRQHandler"},
    {36, "SPI2_IRQHandler"},
    {37, "USART1_IRQHandler"},
    {38, "USART2_IRQHandler"},
    {40, "EXTI15_10_IRQHandler"},
    {41, "RTC_Alarm_IRQHandler"},
    {42, "OTG_FS_WKUP_IRQHandler"},
    {47, "DMA1_Stream7_IRQHandler"},
    {49, "SDIO_IRQHandler"},
    {50, "TIM5_IRQHandler"},
    {51, "SPI3_IRQHandler"},
    {56, "DMA2_Stream0_IRQHandler"},
    {57, "DMA2_Stream1_IRQHandler"},
    {58, "DMA2_Stream2_IRQHandler"},
    {59, "DMA2_Stream3_IRQHandler"},
    {60, "DMA2_Stream4_IRQHandler"},
    {67, "OTG_FS_IRQHandler"},
    {68, "DMA2_Stream5_IRQHandler"},
    {69, "DMA2_Stream6_IRQHandler"},
    {70, "DMA2_Stream7_IRQHandler"},
    {71, "USART6_IRQHandler"},
    {72, "I2C3_EV_IRQHandler"},
    {73, "I2C3_ER_IRQHandler"},
    {81, "FPU_IRQHandler"},
    {84, "SPI4_IRQHandler"},
};

TEST_F(ImageLayout, IsAnArmExecutableEnteredAtResetHandler) {
  EXPECT_EQ(image().machine(), EM_ARM);
  EXPECT_EQ(image().entry(), sym("Reset_Handler"));
}

TEST_F(ImageLayout, VectorTableFillsItsSectionAtTheStartOfFlash) {
  const Section& v = sec(".isr_vector");
  EXPECT_EQ(v.addr, flash_start);
  EXPECT_EQ(v.size, 4u * vector_words);
  EXPECT_EQ(sym("g_pfnVectors"), flash_start);
  EXPECT_EQ(image().symbol("g_pfnVectors")->size, 4u * vector_words);
}

TEST_F(ImageLayout, StackPointerAndResetEntries) {
  EXPECT_EQ(vector(0), 0x20018000u);
  EXPECT_EQ(sym("_estack"), 0x20018000u);
  const std::uint32_t reset = sym("Reset_Handler");
  EXPECT_EQ(vector(1), reset);
  EXPECT_EQ(vector(1) & 1u, 1u) << "Reset_Handler entry lacks the Thumb bit";
  const Section& text = sec(".text");
  EXPECT_GE(reset & ~1u, text.addr);
  EXPECT_LT(reset & ~1u, text.addr + text.size);
}

TEST_F(ImageLayout, CoreExceptionEntriesPointAtTheirOwnHandlers) {
  const std::vector<std::pair<int, std::string>> core = {
      {2, "NMI_Handler"},       {3, "HardFault_Handler"},  {4, "MemManage_Handler"},
      {5, "BusFault_Handler"},  {6, "UsageFault_Handler"}, {11, "SVC_Handler"},
      {12, "DebugMon_Handler"}, {14, "PendSV_Handler"},    {15, "SysTick_Handler"},
  };
  const std::uint32_t fallback = sym("Default_Handler");
  for (const auto& [word, name] : core) {
    const auto s = image().symbol(name);
    ASSERT_TRUE(s.has_value()) << name << " is not defined";
    EXPECT_EQ(s->type, STT_FUNC) << name;
    EXPECT_EQ(s->bind, STB_GLOBAL) << name << " should be a real definition, not a weak fallback";
    EXPECT_EQ(vector(word), s->value) << "word " << word << " should hold " << name;
    EXPECT_EQ(vector(word) & 1u, 1u) << name << " entry lacks the Thumb bit";
    EXPECT_NE(vector(word), fallback) << name << " is Default_Handler";
  }
}

TEST_F(ImageLayout, ReservedCoreWordsAreZero) {
  for (int word : {7, 8, 9, 10, 13}) {
    EXPECT_EQ(vector(word), 0u) << "word " << word;
  }
}

TEST_F(ImageLayout, NamedDeviceSlotsAreWeakAliasesOfDefaultHandler) {
  const std::uint32_t fallback = sym("Default_Handler");
  EXPECT_EQ(fallback & 1u, 1u);
  ASSERT_EQ(device_handlers.size(), 56u);
  for (const auto& [irq, name] : device_handlers) {
    const int word = 16 + irq;
    EXPECT_EQ(vector(word), fallback) << "IRQ " << irq << " (" << name << ")";
    const auto s = image().symbol(name);
    ASSERT_TRUE(s.has_value()) << name << " is not in the symbol table";
    EXPECT_EQ(s->bind, STB_WEAK) << name;
    EXPECT_EQ(s->value, fallback) << name;
  }
}

TEST_F(ImageLayout, UnimplementedDeviceSlotsAreZero) {
  std::set<int> named;
  for (const auto& entry : device_handlers) {
    named.insert(entry.first);
  }
  int zero_slots = 0;
  for (int irq = 0; irq < vector_words - 16; ++irq) {
    if (named.count(irq) == 0) {
      EXPECT_EQ(vector(16 + irq), 0u) << "IRQ " << irq << " is not implemented";
      ++zero_slots;
    }
  }
  EXPECT_EQ(zero_slots, 29);
}

TEST_F(ImageLayout, AllocatedSectionsComeInTheFixedOrder) {
  // Sections the linker drops when they are empty are optional.
  const std::vector<std::string> order = {".isr_vector", ".text",          ".rodata",     ".ARM.extab",
                                          ".ARM",        ".preinit_array", ".init_array", ".fini_array",
                                          ".data",       ".orvo",          ".bss",        "._user_heap_stack"};
  const std::set<std::string> optional = {".ARM.extab", ".ARM", ".preinit_array", ".fini_array"};
  std::vector<Section> present = image().sections();
  std::stable_sort(present.begin(), present.end(), [](const Section& a, const Section& b) { return a.addr < b.addr; });
  std::vector<std::string> got;
  for (const Section& s : present) {
    got.push_back(s.name);
  }
  std::vector<std::string> want;
  for (const std::string& name : order) {
    if (optional.count(name) == 0 || image().section(name) != nullptr) {
      want.push_back(name);
    }
  }
  EXPECT_EQ(got, want);
  // Addresses increase without overlap.
  for (std::size_t i = 1; i < present.size(); ++i) {
    const Section& a = present[i - 1];
    const Section& b = present[i];
    const bool same_region = (a.addr >= ram_start) == (b.addr >= ram_start);
    if (same_region) {
      EXPECT_LE(a.addr + a.size, b.addr) << a.name << " overlaps " << b.name;
    }
  }
}

TEST_F(ImageLayout, SectionsLieInTheirRegions) {
  const std::set<std::string> in_flash = {".isr_vector", ".text",          ".rodata",     ".ARM.extab",
                                          ".ARM",        ".preinit_array", ".init_array", ".fini_array"};
  for (const Section& s : image().sections()) {
    const bool flash = in_flash.count(s.name) != 0;
    const std::uint32_t lo = flash ? flash_start : ram_start;
    const std::uint32_t hi = flash ? flash_end : ram_end;
    EXPECT_GE(s.addr, lo) << s.name;
    EXPECT_LE(static_cast<std::uint64_t>(s.addr) + s.size, hi) << s.name;
    if (s.type != SHT_NOBITS) {
      // Every stored byte, including RAM sections' load images, is in flash.
      EXPECT_GE(s.lma, flash_start) << s.name;
      EXPECT_LE(static_cast<std::uint64_t>(s.lma) + s.size, flash_end) << s.name;
    }
  }
}

TEST_F(ImageLayout, DataIsCopiedFromItsLoadImageAfterTheTables) {
  const Section& data = sec(".data");
  EXPECT_EQ(data.addr, ram_start);
  EXPECT_EQ(sym("_sdata"), data.addr);
  EXPECT_EQ(sym("_edata"), data.addr + data.size);
  EXPECT_EQ(sym("_sidata"), data.lma);
  EXPECT_EQ(sym("_sdata") % 4, 0u);
  EXPECT_EQ(sym("_edata") % 4, 0u);
  EXPECT_EQ(sym("_sidata") % 4, 0u);
  const Section& last_flash = sec(".fini_array");
  EXPECT_EQ(data.lma, last_flash.addr + last_flash.size) << ".data's load image should follow the tables";
}

TEST_F(ImageLayout, OrvoFollowsDataAndIsNeitherCopiedNorCleared) {
  const Section& data = sec(".data");
  const Section& orvo = sec(".orvo");
  EXPECT_EQ(orvo.addr, sym("_edata"));
  EXPECT_EQ(orvo.addr % 4, 0u);
  EXPECT_EQ(orvo.size, 92u);
  EXPECT_EQ(orvo.type, static_cast<std::uint32_t>(SHT_PROGBITS)) << ".orvo must have a load image";
  EXPECT_EQ(orvo.lma, data.lma + data.size) << ".orvo's load image should follow .data's";
  ASSERT_EQ(orvo.bytes.size(), orvo.size);
  EXPECT_TRUE(std::all_of(orvo.bytes.begin(), orvo.bytes.end(), [](std::uint8_t b) { return b == 0; }));

  const auto state = image().symbol("detector_state");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(image().section_name(state->shndx), ".orvo");
  EXPECT_EQ(state->size, 92u);

  // Outside [_sdata, _edata) and [_sbss, _ebss).
  const std::uint32_t lo = orvo.addr;
  const std::uint32_t hi = orvo.addr + orvo.size;
  EXPECT_LE(sym("_edata"), lo);
  EXPECT_LE(hi, sym("_sbss"));
  EXPECT_TRUE(hi <= sym("_sdata") || lo >= sym("_edata"));
  EXPECT_TRUE(hi <= sym("_sbss") || lo >= sym("_ebss"));
}

TEST_F(ImageLayout, BssFollowsOrvoAndEndIsEightByteAligned) {
  const Section& orvo = sec(".orvo");
  const Section& bss = sec(".bss");
  EXPECT_EQ(bss.type, static_cast<std::uint32_t>(SHT_NOBITS));
  EXPECT_EQ(bss.addr, orvo.addr + orvo.size);
  EXPECT_EQ(sym("_sbss"), bss.addr);
  EXPECT_EQ(sym("_ebss"), bss.addr + bss.size);
  EXPECT_EQ(sym("__bss_start__"), sym("_sbss"));
  EXPECT_EQ(sym("__bss_end__"), sym("_ebss"));
  EXPECT_EQ(sym("_sbss") % 4, 0u);
  EXPECT_EQ(sym("_ebss") % 4, 0u);
  const std::uint32_t end = sym("_end");
  EXPECT_EQ(end % 8, 0u);
  EXPECT_GE(end, sym("_ebss"));
  EXPECT_LT(end - sym("_ebss"), 8u) << "_end should be the first 8-byte aligned address after .bss";
  // The heap break starts at 0 with everything else that start-up clears.
  const auto brk = image().symbol("__sbrk_heap_end");
  ASSERT_TRUE(brk.has_value());
  EXPECT_EQ(image().section_name(brk->shndx), ".bss");
  EXPECT_EQ(brk->size, 4u);
}

TEST_F(ImageLayout, HeapAndStackReservationFollowsBss) {
  const Section& reserve = sec("._user_heap_stack");
  EXPECT_EQ(reserve.type, static_cast<std::uint32_t>(SHT_NOBITS));
  EXPECT_EQ(reserve.addr, sym("_ebss"));
  EXPECT_GE(reserve.addr + reserve.size, sym("_end") + 0x600u);
  EXPECT_LE(static_cast<std::uint64_t>(reserve.addr) + reserve.size, ram_end);
  const auto heap = image().symbol("_Min_Heap_Size");
  const auto stack = image().symbol("_Min_Stack_Size");
  ASSERT_TRUE(heap.has_value());
  ASSERT_TRUE(stack.has_value());
  EXPECT_EQ(heap->value, 0x200u);
  EXPECT_EQ(stack->value, 0x400u);
  EXPECT_EQ(heap->shndx, SHN_ABS);
  EXPECT_EQ(stack->shndx, SHN_ABS);
}

TEST_F(ImageLayout, FunctionTablesAreBracketedBySymbols) {
  for (const std::string table : {"preinit_array", "init_array", "fini_array"}) {
    const Section* s = image().section("." + table);
    const std::uint32_t start = sym("__" + table + "_start");
    const std::uint32_t end = sym("__" + table + "_end");
    if (s == nullptr) {
      EXPECT_EQ(start, end) << table << " has no section but a non-empty range";
      continue;
    }
    EXPECT_EQ(start, s->addr) << table;
    EXPECT_EQ(end, s->addr + s->size) << table;
  }
}

}  // namespace
}  // namespace image_test
