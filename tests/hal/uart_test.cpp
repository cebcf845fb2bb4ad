// The HAL's UART transmit and the console's _write on the simulated
// USART2.
#include <gtest/gtest.h>

#include <string>

#include "firmware_on_board.h"

namespace uart_test {

using hal_test::FirmwareOnBoard;

std::string text_of(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(UartTransmit, SendsEveryByteAndWaitsForTheLastToLeave) {
  FirmwareOnBoard fw;
  fw.bring_up();
  const std::string line = "Prediction process (0), similarity (97)\r\n";
  const double start = fw.seconds();
  ASSERT_EQ(HAL_UART_Transmit(&huart2, bytes(line), static_cast<uint16_t>(line.size()), 10), HAL_OK);
  const double took = fw.seconds() - start;
  EXPECT_EQ(fw.board().console(), line);
  // 10 bits per character at 115200 baud, back to back (BRR 0x16C gives
  // 115068 baud).
  const double frame = 10.0 * 0x16C / 42e6;
  EXPECT_GE(took, line.size() * frame);
  EXPECT_LT(took, line.size() * frame + 50e-6);
  EXPECT_EQ(HAL_UART_GetState(&huart2), HAL_UART_STATE_READY);
}

TEST(UartTransmit, NoDataIsAnError) {
  FirmwareOnBoard fw;
  fw.bring_up();
  const uint8_t one = 'x';
  EXPECT_EQ(HAL_UART_Transmit(&huart2, nullptr, 1, 10), HAL_ERROR);
  EXPECT_EQ(HAL_UART_Transmit(&huart2, &one, 0, 10), HAL_ERROR);
  EXPECT_EQ(HAL_UART_GetState(&huart2), HAL_UART_STATE_READY);
  EXPECT_EQ(fw.board().console(), "");
}

TEST(UartTransmit, HandleNotReadyIsBusy) {
  FirmwareOnBoard fw;
  const uint8_t one = 'x';
  // Before HAL_UART_Init the handle is in its reset state.
  EXPECT_EQ(HAL_UART_Transmit(&huart2, &one, 1, 10), HAL_BUSY);
  fw.bring_up();
  huart2.gState = HAL_UART_STATE_BUSY_TX;
  EXPECT_EQ(HAL_UART_Transmit(&huart2, &one, 1, 10), HAL_BUSY);
  EXPECT_EQ(fw.board().console(), "");
}

TEST(UartTransmit, OneTimeoutForTheWholeCallThenReadyAgain) {
  FirmwareOnBoard fw;
  fw.bring_up();
  // 300 characters take about 26 ms; 10 ms of them get out.
  const std::string text = text_of(300);
  const double start = fw.seconds();
  EXPECT_EQ(HAL_UART_Transmit(&huart2, bytes(text), 300, 10), HAL_TIMEOUT);
  const double took = fw.seconds() - start;
  EXPECT_GT(took, 0.010);
  EXPECT_LT(took, 0.0115);
  const size_t sent = fw.board().console().size();
  EXPECT_GE(sent, 114u);
  EXPECT_LE(sent, 129u);
  EXPECT_EQ(fw.board().console(), text.substr(0, sent));
  EXPECT_EQ(HAL_UART_GetState(&huart2), HAL_UART_STATE_READY);

  // The handle works again.
  HAL_Delay(2);  // the frame that was on the wire leaves
  const std::string more = "ok\r\n";
  EXPECT_EQ(HAL_UART_Transmit(&huart2, bytes(more), 4, 10), HAL_OK);
  EXPECT_EQ(fw.board().console().substr(fw.board().console().size() - 4), more);
}

TEST(UartTransmit, TransmitterThatNeverEmptiesTimesOut) {
  sim::BoardOptions options;
  options.faults = hal_test::faults({"uart-busy"});
  FirmwareOnBoard fw(options);
  fw.bring_up();
  const std::string line = "Hello World !!!\r\n";
  EXPECT_EQ(HAL_UART_Transmit(&huart2, bytes(line), static_cast<uint16_t>(line.size()), 10), HAL_TIMEOUT);
  EXPECT_EQ(HAL_UART_GetState(&huart2), HAL_UART_STATE_READY);
}

// The console's write: a flush longer than the 10 ms that a fixed timeout
// would allow arrives whole, and every byte is reported written.
TEST(ConsoleWrite, LongFlushArrivesWhole) {
  for (size_t n : {1u, 52u, 116u, 300u, 1024u}) {
    SCOPED_TRACE(n);
    FirmwareOnBoard fw;
    fw.bring_up();
    std::string text = text_of(n);
    EXPECT_EQ(_write(1, text.data(), static_cast<int>(n)), static_cast<int>(n));
    EXPECT_EQ(fw.board().console(), text);
  }
}

TEST(ConsoleWrite, BrokenUartCostsOneBoundedTimeoutAndReportsEveryByte) {
  sim::BoardOptions options;
  options.faults = hal_test::faults({"uart-busy"});
  FirmwareOnBoard fw(options);
  fw.bring_up();
  std::string text = text_of(1024);
  const double start = fw.seconds();
  EXPECT_EQ(_write(1, text.data(), 1024), 1024);
  const double took = fw.seconds() - start;
  // 10 ms plus twice the 89 ms the characters would take.
  EXPECT_GT(took, 0.188);
  EXPECT_LT(took, 0.190);
}

TEST(ConsoleWrite, BeforeUsart2IsConfiguredTheLineIsDroppedAndReportedWritten) {
  FirmwareOnBoard fw;
  ASSERT_EQ(HAL_Init(), HAL_OK);
  std::string text = "Hello World !!!\r\n";
  EXPECT_EQ(_write(1, text.data(), 17), 17);
  EXPECT_EQ(fw.board().console(), "");
  EXPECT_EQ(_write(1, text.data(), 0), 0);
}

// The baud-rate divider for oversampling by 16: 12-bit mantissa, 4-bit
// fraction rounded to the nearest sixteenth, a carry going into the
// mantissa.
TEST(UartBaudRate, DividerFromTheBusClock) {
  struct Case {
    uint32_t pclk, baud, brr;
  };
  for (const Case c : {Case{42000000, 115200, 0x16C},    // 22 + 12/16
                       Case{84000000, 115200, 0x2D9},    // 45 + 9/16
                       Case{16000000, 115200, 0x08B},    // 8 + 11/16
                       Case{16000000, 9600, 0x683},      // 104 + 3/16
                       Case{42000000, 2625000, 0x010},   // exactly 1
                       Case{16000000, 31250, 0x200}}) {  // exactly 32
    EXPECT_EQ(UART_BRR_Sampling16(c.pclk, c.baud), c.brr) << c.pclk << " Hz, " << c.baud << " baud";
  }
  // 0.99.. / 16 rounds up: the fraction carries into the mantissa.
  EXPECT_EQ(UART_BRR_Sampling16(1000000, 62748), 0x010u);
  EXPECT_EQ(UART_BRR_Sampling16(42000000, 0), 0u);
}

}  // namespace uart_test
