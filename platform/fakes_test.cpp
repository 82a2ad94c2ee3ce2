// Tests of the scripted NetWare shell that the network tests rely on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/testing/test_host.h"

namespace platform::testing {
namespace {

TEST(ScriptedShell, WritesNoMoreThanTheReplyPromisesAndSetsRegisters) {
  ScriptedShell shell;
  ScriptedShell::Exchange exchange;
  exchange.function = 0xE3;
  exchange.request = std::vector<uint8_t>{1, 0, 0x46};
  exchange.reply = {1, 2, 3, 4, 5, 6, 7, 8};
  exchange.registers_out.ax = 0x00;
  exchange.set_registers = true;
  shell.Expect(exchange);

  const uint8_t request[] = {1, 0, 0x46};
  // The first two bytes hold the length the caller has room for, 5, low byte first. Script bytes 1
  // to 5 therefore land at indexes 2 to 6, 6 to 8 are cut off, and the two 0xEE bytes show any
  // write past the end.
  uint8_t reply[9] = {5, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
  ShellRegisters registers;
  // AL starts as 0x46, so finding 0 later proves that the scripted registers were copied in.
  registers.ax = 0xE346;
  shell.Call(0xE3, registers, request, reply);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 9),
            (std::vector<uint8_t>{5, 0, 1, 2, 3, 4, 5, 0xEE, 0xEE}));
  EXPECT_EQ(registers.al(), 0);
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].second, (std::vector<uint8_t>{1, 0, 0x46}));
  // An exchange given to Expect is used up by the call it answers.
  EXPECT_TRUE(shell.expected.empty());
}

TEST(ScriptedShell, ReportsWrongRequestsAndUnexpectedCalls) {
  ScriptedShell shell;
  ScriptedShell::Exchange exchange;
  exchange.function = 0xE3;
  exchange.request = std::vector<uint8_t>{1, 0, 0x11};
  shell.Expect(exchange);
  const uint8_t request[] = {1, 0, 0x46};
  ShellRegisters registers;
  EXPECT_NONFATAL_FAILURE(shell.Call(0xE3, registers, request, nullptr),
                          "request of NetWare call");
  EXPECT_NONFATAL_FAILURE(shell.Call(0xE1, registers, request, nullptr),
                          "unexpected NetWare call");

  // With no request set, the exchange takes any bytes, and Always lets it answer both calls below.
  exchange.request.reset();
  exchange.registers_out.cx = 7;
  exchange.set_registers = true;
  shell.Always(exchange);
  shell.Call(0xE3, registers, request, nullptr);
  shell.Call(0xE3, registers, request, nullptr);
  EXPECT_EQ(registers.cx, 7);
}

}  // namespace
}  // namespace platform::testing
