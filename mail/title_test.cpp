// Tests of the title window: cells and attributes on the headless screen.
#include "mail/title.h"

#include <gtest/gtest.h>

#include "mail/configuration.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::TestHost;

// Runs ShowTitle on a headless host and reads back characters and attributes cell by cell: shaded
// background, frame, product line, owner notice and site code. The state it shares with other
// tests, the configuration and the heading colour, is set before the call, and the configuration
// is reset again at the end.
TEST(TitleTest, ShowsTheTitleWindowOverTheShadedScreen) {
  TestHost host;
  ResetConfiguration();
  TheConfiguration().SiteCode = "NY";
  HeadingColour() = 0;
  ShowTitle();

  // Background: character 178 in 71h below the window.
  for (int row : {5, 13, 25}) {
    for (int column : {1, 40, 80}) {
      EXPECT_EQ(host.Char(row, column), 178);
      EXPECT_EQ(host.Attr(row, column), 0x71);
    }
  }
  // Frame in 17h over columns 1-80, rows 1-4.
  EXPECT_EQ(host.Char(1, 1), 0xD5);
  EXPECT_EQ(host.Char(1, 80), 0xB8);
  EXPECT_EQ(host.Char(4, 1), 0xD4);
  EXPECT_EQ(host.Char(4, 80), 0xBE);
  EXPECT_EQ(host.Char(2, 1), 0xB3);
  EXPECT_EQ(host.Attr(1, 40), 0x17);

  const std::string product = "E L E C T R O N I C    M A I L    7 8 0 0";
  // The line has 41 characters, so centring starts it at 41 - 41 / 2 = 21 and ends it at 61;
  // column 20 must still have the window's own colour.
  EXPECT_EQ(host.Text(2, 21, 41), product);
  EXPECT_EQ(host.Attr(2, 21), 0x1F);
  EXPECT_EQ(host.Attr(2, 61), 0x1F);
  EXPECT_EQ(host.Attr(2, 20), 0x17);

  const std::string notice =
      TheConfigurationBlock.OwnerNotice.str() + "    Version 1.01";
  const int column = 41 - static_cast<int>(notice.size()) / 2;
  EXPECT_EQ(host.Text(3, column, static_cast<int>(notice.size())), notice);
  EXPECT_EQ(host.Attr(3, column), 0x17);

  EXPECT_EQ(host.Text(4, 77, 2), "NY");
  EXPECT_EQ(host.Attr(4, 77), 0x17);
  // The two-letter code covers columns 77 and 78, so the bottom frame line resumes at 79.
  EXPECT_EQ(host.Char(4, 79), 0xCD);

  EXPECT_EQ(platform::TheScreen().CurrentWindow(), (platform::TextWindow{1, 1, 80, 4}));
  EXPECT_EQ(platform::TheScreen().TextAttr(), 0x17);
  EXPECT_EQ(HeadingColour(), 0x1F);
  ResetConfiguration();
}

}  // namespace
}  // namespace mail
