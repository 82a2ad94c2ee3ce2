// Tests of the configuration file's reader and writer, the scrambling, and
// LoadConfiguration / SaveConfiguration round trips.
#include "mail/configuration.h"

#include <gtest/gtest.h>

#include "mail/installation_testing.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"

// The test binary's own block, as the mail program ships it.
[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("/QX7800/");

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::TestHost;
using platform::testing::WriteFileBytes;

// Points the block's DataDirectory at a temporary directory, so loads and saves work on a file
// there. The block and the values are program-wide, so both are reset before and after each test
// to keep one test's settings out of the next.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheConfigurationBlock = ShippedConfigurationBlock(dir.path());
    ResetConfiguration();
  }
  void TearDown() override {
    TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/");
    ResetConfiguration();
  }
  std::string CfgPath() const { return dir.File("QX7800.CFG"); }
  // Lines 11-15 of the written file, without their CR LF.
  std::vector<std::string> ValueLines() const {
    std::string text = ReadFileBytes(CfgPath());
    std::vector<std::string> lines;
    size_t start = 0;
    // start moves past each CR LF found, so after the loop it equals the text's size only if the
    // last line was ended too.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(lines.size(), 15u);
    EXPECT_EQ(start, text.size()) << "bytes after the last line end";
    // The checks above do not stop the function, so the min keeps the first iterator within a list
    // of fewer than ten lines.
    return std::vector<std::string>(lines.begin() + std::min<size_t>(10, lines.size()), lines.end());
  }

  TempDir dir;
  TestHost host;
};

TEST(ScrambleTest, EveryTypedCharacterStaysOnItsLineAndComesBack) {
  // These characters scramble to 132..227, well clear of LF, CR and byte 26, and none of the sums
  // wraps past 255.
  for (int c = 32; c <= 127; ++c) {
    const std::string plain(1, static_cast<char>(c));
    const uint8_t scrambled = static_cast<uint8_t>(ScrambleText(plain)[0]);
    EXPECT_NE(scrambled, 10);
    EXPECT_NE(scrambled, 13);
    EXPECT_NE(scrambled, 26);
    EXPECT_EQ(UnscrambleText(ScrambleText(plain)), plain);
  }
  EXPECT_EQ(ScrambleText("AB"), std::string({char('A' + 100), char('B' + 100)}));
}

TEST_F(ConfigurationTest, SaveThenLoadKeepsEveryValue) {
  TheConfiguration().InstallationLine = "INSTALLED FOR THE TESTS";
  // Exactly fills the field, so a limit one too small in the reader or writer would show up here.
  TheConfiguration().MasterPassword = "ABCDEFGHIJKLMNO";  // 15 characters
  TheConfiguration().NetworkTypeText = "1";
  TheConfiguration().SiteCode = "NY";
  SaveConfiguration();
  const auto lines = ValueLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], dir.path());
  EXPECT_EQ(lines[2], ScrambleText("ABCDEFGHIJKLMNO")) << "stored scrambled";

  // Clears the values so that the checks below can pass only with what the file supplies. The
  // block keeps its directory, which LoadConfiguration needs to find the file.
  ResetConfiguration();
  LoadConfiguration();
  EXPECT_EQ(TheConfiguration().InstallationLine, "INSTALLED FOR THE TESTS");
  EXPECT_EQ(TheConfiguration().MasterPassword, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(TheConfiguration().NetworkTypeText, "1");
  EXPECT_EQ(TheConfiguration().SiteCode, "NY");
  EXPECT_EQ(TheConfigurationBlock.DataDirectory, dir.path());
}

TEST_F(ConfigurationTest, EmptyValuesStayEmptyLinesAndSiteCodeIsHeldAsZeros) {
  // The second line repeats the directory already in the block, so loading leaves it unchanged and
  // the later save goes to the same file.
  const std::string lines[5] = {"", dir.path(), "", "", ""};
  testing::WriteConfigurationLines(CfgPath(), lines);
  LoadConfiguration();
  EXPECT_TRUE(TheConfiguration().SiteCode.empty());
  EXPECT_TRUE(TheConfiguration().MasterPassword.empty());
  SaveConfiguration();
  EXPECT_EQ(TheConfiguration().SiteCode, "00");
  // The file still has an empty fifth value although memory now holds 00, because the default is
  // set after writing.
  EXPECT_EQ(ValueLines(), (std::vector<std::string>{"", dir.path(), "", "", ""}));
}

TEST_F(ConfigurationTest, OverLongLinesAreCutToTheirKeptCharacters) {
  const std::string installation(70, 'I');
  // The password has 18 characters and keeps 15, losing XYZ; the site code ABC keeps AB, while
  // 2345 just fits its four characters.
  const std::string lines[5] = {installation, dir.path() + std::string(10, 'x'),
                                ScrambleText("PASSWORD7890123XYZ"), "2345", "ABC"};
  // The data directory line is cut at 64, so the directory must be short.
  ASSERT_LE(dir.path().size(), 54u);
  testing::WriteConfigurationLines(CfgPath(), lines);
  ConfigurationFile file;
  // Read directly, not through LoadConfiguration, which would put the directory with the added x's
  // into the block and change the path.
  ASSERT_EQ(ReadConfigurationFile(CfgPath(), &file), ConfigurationRead::kOk);
  EXPECT_EQ(file.InstallationLine, std::string(64, 'I'));
  EXPECT_EQ(file.DataDirectory, (dir.path() + std::string(10, 'x')).substr(0, 64));
  EXPECT_EQ(file.MasterPassword, "PASSWORD7890123");
  EXPECT_EQ(file.NetworkTypeText, "2345");
  EXPECT_EQ(file.SiteCode, "AB");

  ASSERT_TRUE(WriteConfigurationFile(CfgPath(), kMailBannerLine, file).ok());
  EXPECT_EQ(ValueLines()[0], std::string(64, 'I')) << "written back as its first 64";
}

TEST_F(ConfigurationTest, LineEndsShortFilesAndBinaryBytes) {
  // The length is given because the text holds a zero byte, at which a plain C string would end
  // after A.
  const std::string binary("A\0B\x1a\xc8Z", 6);
  struct Case {
    const char* name;
    std::string text;
    ConfigurationFile expected;
  };
  auto values = [](std::string a, std::string b, std::string c, std::string d,
                   std::string e) {
    ConfigurationFile file;
    file.InstallationLine = a;
    file.DataDirectory = b;
    file.MasterPassword = c;
    file.NetworkTypeText = d;
    file.SiteCode = e;
    return file;
  };
  std::string banner;
  for (int i = 0; i < 10; ++i) banner += "banner\n";
  // The banner cut to three lines and the empty file run out while banner lines are still being
  // skipped; the reader must then go on giving empty values and report kOk, not an error.
  // Passwords are scrambled in the text and plain in the expected record.
  const Case cases[] = {
      {"LF alone", banner + "LINE\n/d/\n" + ScrambleText("PW") + "\n1\n77\n",
       values("LINE", "/d/", "PW", "1", "77")},
      {"no line end at the end", banner + "LINE\r\n/d/\r\n\r\n3\r\n12",
       values("LINE", "/d/", "", "3", "12")},
      {"short file", banner + "LINE\r\n/d/\r\n", values("LINE", "/d/", "", "", "")},
      {"banner only, cut", "b\nb\nb\n", values("", "", "", "", "")},
      {"empty file", "", values("", "", "", "", "")},
      {"lone CR ends the value", banner + "AB\rCD\n/d/\n\n\n\n",
       values("AB", "/d/", "", "", "")},
      {"binary bytes are characters", banner + binary + "\n/d/\n\n\n\n",
       values(binary, "/d/", "", "", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(CfgPath(), c.text);
    ConfigurationFile file;
    ASSERT_EQ(ReadConfigurationFile(CfgPath(), &file), ConfigurationRead::kOk);
    EXPECT_EQ(file.InstallationLine.str(), c.expected.InstallationLine.str());
    EXPECT_EQ(file.DataDirectory.str(), c.expected.DataDirectory.str());
    EXPECT_EQ(file.MasterPassword.str(), c.expected.MasterPassword.str());
    EXPECT_EQ(file.NetworkTypeText.str(), c.expected.NetworkTypeText.str());
    EXPECT_EQ(file.SiteCode.str(), c.expected.SiteCode.str());
  }
}

TEST_F(ConfigurationTest, BinaryInstallationLineIsWrittenBackByteForByte) {
  // Includes byte 255, which a signed char would turn into -1, the reader's end mark, cutting the
  // value after its third byte.
  const std::string binary("X\0\x1a\xff\x80Y", 6);
  const std::string lines[5] = {binary, dir.path(), "", "0", "01"};
  testing::WriteConfigurationLines(CfgPath(), lines);
  LoadConfiguration();
  SaveConfiguration();
  EXPECT_EQ(ValueLines()[0], binary);
}

TEST_F(ConfigurationTest, MissingFileEndsWithItsMessage) {
  host.display.video_mode = 3;
  EXPECT_EQ(host.RunToEnd([] { LoadConfiguration(); }), 1);
  EXPECT_EQ(host.Text(1, 1, 40), "Consult Ferrovane, QX7800  File Missing!");
  ConfigurationFile file;
  // LoadConfiguration shows the same message for a missing and an unreadable file, so the direct
  // read checks which of the two was found.
  EXPECT_EQ(ReadConfigurationFile(CfgPath(), &file), ConfigurationRead::kMissing);
}

TEST_F(ConfigurationTest, ReadErrorIsNotTakenForValues) {
  testing::WriteConfiguration(dir.path(), dir.path());
  platform::testing::FaultyFiles faulty(platform::Files());
  platform::SetFiles(&faulty);
  faulty.FailNth(platform::testing::FileCall::kRead, 1, platform::kDosGeneralFailure);
  ConfigurationFile file;
  EXPECT_EQ(ReadConfigurationFile(CfgPath(), &file), ConfigurationRead::kReadError);
  // The fault is set up again because LoadConfiguration opens and reads the file anew.
  faulty.FailNth(platform::testing::FileCall::kRead, 1, platform::kDosGeneralFailure);
  EXPECT_EQ(host.RunToEnd([] { LoadConfiguration(); }), 1);
  EXPECT_EQ(host.Text(1, 1, 17), "Runtime error 100");
  // faulty is a local object, so it must be out of use before the test returns and destroys it.
  platform::SetFiles(nullptr);
}

TEST_F(ConfigurationTest, SaveFailureIsFatal) {
  // No such subdirectory has been created, so the new file has nowhere to go and the write fails.
  TheConfigurationBlock.DataDirectory = dir.path() + "missing/";
  EXPECT_EQ(host.RunToEnd([] { SaveConfiguration(); }), 1);
  EXPECT_EQ(host.Text(1, 1, 35), "Problem saving system configuration");
}

TEST_F(ConfigurationTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  // This text has no line end, so any of it left behind would upset the line count or the check
  // for trailing bytes in ValueLines.
  WriteFileBytes(CfgPath(), "old contents");
  std::filesystem::permissions(CfgPath(), std::filesystem::perms(0640));
  TheConfiguration().SiteCode = "01";
  SaveConfiguration();
  EXPECT_EQ(ValueLines()[4], "01");
  EXPECT_EQ(std::filesystem::status(CfgPath()).permissions(), std::filesystem::perms(0640));
  // Nothing but the file itself is left in the directory.
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // A temporary file left beside the configuration file would make this 2.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace mail
