// Tests of the mailbox key, the key builders and the day numbers.
#include "mail/mail_records.h"

#include <gtest/gtest.h>

namespace mail {
namespace {

// Checks the key, address, day and time functions by direct calls with fixed values, without
// files, screen or clock. The expected texts are part of the stored format: a key built
// differently would no longer match the entries already in an index.
TEST(MailboxKeyTest, NameIsPaddedToNineteenThenTheAddress) {
  EXPECT_EQ(MakeMailboxKey("JONES", "010000"), "JONES" + std::string(14, ' ') + "010000");
  EXPECT_EQ(MakeMailboxKey("SMITH", "").size(), 19u);
  // The longest name (18) keeps one blank before the address; 25 at most.
  const std::string longest = MakeMailboxKey(std::string(18, 'X'), "ABCDEF");
  EXPECT_EQ(longest, std::string(18, 'X') + " ABCDEF");
  // 19 + 7 characters would make 26, so the last one is cut.
  EXPECT_EQ(MakeMailboxKey(std::string(19, 'X'), "ABCDEFG").size(), 25u);
  // A name with blanks inside keeps them; only trailing blanks are padding.
  EXPECT_EQ(UserNameOf(MakeMailboxKey("MARY ANN", "010000")), "MARY ANN");
  EXPECT_EQ(UserNameOf(""), "");
}

TEST(MailboxKeyTest, DefaultAddressStartsWithTheSiteCode) {
  EXPECT_EQ(DefaultDestinationAddress("01"), "010000");
  EXPECT_EQ(DefaultDestinationAddress("7"), "7 0000");
  EXPECT_EQ(DefaultDestinationAddress(""), "  0000");
}

// Both states are tried against all three key numbers. Key 3 stays empty for either, and a state
// that is neither N nor O has no entry under key 1.
TEST(KeyBuilderTest, AMessageHasAKeyOnlyInTheIndexOfItsState) {
  MessageRecord message{};
  message.MailboxKey = "SMITH              010000";
  struct Case {
    uint8_t state;
    int16_t key;
    bool has_key;
  };
  const Case cases[] = {{kCurrentMail, 1, true}, {kCurrentMail, 2, false},
                        {kOldMail, 1, false},    {kOldMail, 2, true},
                        {kCurrentMail, 3, false}, {kOldMail, 3, false},
                        {'X', 1, false}};
  for (const Case& c : cases) {
    message.MailState = c.state;
    EXPECT_EQ(BuildMessageKey(&message, c.key), c.has_key ? message.MailboxKey.str() : "")
        << c.state << " key " << c.key;
  }
  UserRecord user{};
  user.MailboxKey = "SMITH              010000";
  EXPECT_EQ(BuildUserKey(&user, 1), user.MailboxKey.str());
  EXPECT_EQ(BuildUserKey(&user, 2), "");
}

TEST(DayNumberTest, CountsFromTheFirstOfJanuary1900) {
  EXPECT_EQ(DayNumber({1900, 1, 1}), 0);
  // January and February give 31 + 28 = 59 days; a leap day would make it 60.
  EXPECT_EQ(DayNumber({1900, 3, 1}), 59);  // 1900 is no leap year
  // 70 years of 365 days are 25550, and the 17 leap days from 1904 to 1968 make 25567.
  EXPECT_EQ(DayNumber({1970, 1, 1}), 25567);
  // The last valid day still fits the 16 bits of DateTaken, whose limit is 65535.
  EXPECT_EQ(DayNumber({2078, 12, 31}), 65378);
  EXPECT_EQ(DateOfDayNumber(65378), (platform::CalendarDate{2078, 12, 31}));
  EXPECT_EQ(DateOfDayNumber(0), (platform::CalendarDate{1900, 1, 1}));
  EXPECT_EQ(TimeText(9, 5), "09:05");
  EXPECT_EQ(TimeText(23, 59), "23:59");
}

}  // namespace
}  // namespace mail
