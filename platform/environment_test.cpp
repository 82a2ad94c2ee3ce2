// Tests of the host environment's arguments and disk figures.
#include "platform/environment.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The recorded arguments are shared by the whole process, and Arguments looks them up at each
// call, so the one environment object sees both recordings.
TEST(HostEnvironment, ArgumentsFollowTheProgramName) {
  char program[] = "QX7800.EXE", first[] = "/sfoff", second[] = "x";
  char* argv[] = {program, first, second, nullptr};
  SetProgramArguments(3, argv);
  HostEnvironment environment;
  EXPECT_EQ(environment.Arguments(), (std::vector<std::string>{"/sfoff", "x"}));
  // A count of 1 leaves only the program name, which is not an argument.
  SetProgramArguments(1, argv);
  EXPECT_TRUE(environment.Arguments().empty());
}

TEST(HostEnvironment, DiskFiguresAreSixtyFourBitOrMinusOne) {
  HostEnvironment environment;
  int64_t size = environment.DiskSize("/");
  int64_t free = environment.DiskFree("/");
  EXPECT_GT(size, 0);
  // Zero is a valid figure, that of a full disk; only -1 stands for a missing path.
  EXPECT_GE(free, 0);
  EXPECT_LE(free, size);
  EXPECT_EQ(environment.DiskSize("/no/such/directory"), -1);
  EXPECT_EQ(environment.DiskFree("/no/such/directory"), -1);
}

}  // namespace
}  // namespace platform
