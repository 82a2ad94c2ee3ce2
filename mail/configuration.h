// The installation configuration: the ConfigurationBlock embedded in each
// program, the configuration file "QX7800.CFG" and the values read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "support/layout.h"

namespace mail {

// The 156-byte block that lies in each program's initialised data and in
// the mail program's executable file, found there by its first 7 bytes.
//
//   offset size field          content
//        0    7 BlockId        string of 6: the product word
//        7   36 ProgramTitle   string of 35 (carried, never shown)
//       43   47 OwnerNotice    string of 46: row 3 of the title window
//       90   65 DataDirectory  string of 64, ends with the path separator
//      155    1 NetworkType    0..4
struct ConfigurationBlock {
  PString<6> BlockId;
  PString<35> ProgramTitle;
  PString<46> OwnerNotice;
  PString<64> DataDirectory;
  uint8_t NetworkType = 0;
};
static_assert(sizeof(ConfigurationBlock) == 156);
static_assert(alignof(ConfigurationBlock) == 1);
static_assert(offsetof(ConfigurationBlock, BlockId) == 0);
static_assert(offsetof(ConfigurationBlock, ProgramTitle) == 7);
static_assert(offsetof(ConfigurationBlock, OwnerNotice) == 43);
static_assert(offsetof(ConfigurationBlock, DataDirectory) == 90);
static_assert(offsetof(ConfigurationBlock, NetworkType) == 155);

constexpr size_t kBlockIdSize = 7;  // length byte 6 and the six letters

namespace detail {
template <size_t N>
constexpr void SetShipped(PString<N>& field, std::string_view value) {
  field.length = static_cast<uint8_t>(value.size() < N ? value.size() : N);
  for (size_t i = 0; i < field.length; ++i) field.text[i] = value[i];
}
}  // namespace detail

// The block as a program ships it, for the constant initialisation of its
// TheConfigurationBlock. The texts are put together here at compile time
// only, so the identification bytes appear in an executable in its block
// alone (no other constant holds the length byte 6 before the word).
constexpr ConfigurationBlock ShippedConfigurationBlock(
    std::string_view data_directory) {
  ConfigurationBlock block{};
  detail::SetShipped(block.BlockId, "QX7800");
  detail::SetShipped(block.ProgramTitle, "QX7800 1.01: Popup Electronic Mail");
  detail::SetShipped(block.OwnerNotice, "Copyright (c) Ferrovane Office Systems");
  detail::SetShipped(block.DataDirectory, data_directory);
  block.NetworkType = 0;
  return block;
}

// The program's in-memory block. Defined once per executable, constant
// initialised so that it lies in the file's initialised data:
//   [[gnu::used]] constinit mail::ConfigurationBlock
//       mail::TheConfigurationBlock = mail::ShippedConfigurationBlock("...");
// The mail program ships "/QX7800/", the setup program "", each test binary
// that links this library defines its own.
extern ConfigurationBlock TheConfigurationBlock;

// The other values of the configuration file, program-wide. DataDirectory
// and NetworkType live in TheConfigurationBlock.
struct ConfigurationValues {
  PString<64> InstallationLine;  // kept byte for byte as read
  PString<15> MasterPassword;    // plain; empty means none
  PString<4> NetworkTypeText;    // only the first character counts
  PString<2> SiteCode;           // "00" when none is set
};
ConfigurationValues& TheConfiguration();
void ResetConfiguration();  // all values empty; the block is left alone

constexpr std::string_view kConfigurationFileName = "QX7800.CFG";
constexpr int kBannerLines = 10;

// Master-password scrambling: every byte gets kScrambleOffset added
// (ScrambleText) or subtracted (UnscrambleText) modulo 256. The offset maps
// 32..127 to 132..227, so no typed character becomes 10, 13 or 26 and the
// scrambled password stays one line of the file. Existing files can be read
// only with this offset.
constexpr uint8_t kScrambleOffset = 100;
std::string ScrambleText(std::string_view text);
std::string UnscrambleText(std::string_view text);

// The five value lines of a configuration file (lines 11-15), each cut to
// its kept characters; MasterPassword plain (unscrambled).
struct ConfigurationFile {
  PString<64> InstallationLine;
  PString<64> DataDirectory;
  PString<15> MasterPassword;
  PString<4> NetworkTypeText;
  PString<2> SiteCode;
};

enum class ConfigurationRead : uint8_t {
  kOk,
  kMissing,     // the file or its directory does not exist
  kUnreadable,  // the file exists but cannot be opened (access denied)
  kReadError,   // an input/output error while reading
};

// Reads path: skips ten banner lines, then reads lines 11-15. A line ends
// at LF (a CR before it is dropped); a lone CR ends the value and the rest
// of its line is skipped. Each value keeps its first kept characters; the
// rest of an over-long line is ignored. Missing lines read as empty. Other
// bytes (0, 26, 128-255) are ordinary characters.
[[nodiscard]] ConfigurationRead ReadConfigurationFile(const std::string& path,
                                                      ConfigurationFile* values);

// Writes path as one whole file (ten banner_line lines, then the values,
// MasterPassword scrambled; lines ended by CR LF) under a temporary name
// beside it and renames it over path, so a reader never sees a half-written
// file. The values are written exactly as held (an empty SiteCode stays an
// empty line). On failure path is unchanged.
[[nodiscard]] platform::DosStatus WriteConfigurationFile(
    const std::string& path, std::string_view banner_line,
    const ConfigurationFile& values);

// The mail program's banner line of the configuration file.
extern const std::string_view kMailBannerLine;

// Mail program: reads DataDirectory + "QX7800.CFG" into the block's
// DataDirectory and TheConfiguration(). A file that cannot be opened
// writes "Consult Ferrovane, QX7800  File Missing!" at the cursor (kept as
// last words) and ends the program with exit code 1; a read error ends it
// with exit code 1 and "Runtime error 100". When DataDirectory changed
// (exact comparison), calls StoreConfigurationBlock.
void LoadConfiguration();

// Mail program: writes DataDirectory + "QX7800.CFG" from the values in
// memory (WriteConfigurationFile). Failure: FatalStop("Problem saving system
// configuration"). Afterwards an empty SiteCode is held as "00".
void SaveConfiguration();

// Both programs: writes TheConfigurationBlock into "QX7800.EXE" in the
// current directory, with a message window (columns 23-58, rows 10-12,
// black on green) shown for 2500 ms on the layer's clock, then the screen
// and the cursor as they were. A running executable is patched through a
// copy renamed over it. Every failure is a message; the program goes on.
void StoreConfigurationBlock();

}  // namespace mail
