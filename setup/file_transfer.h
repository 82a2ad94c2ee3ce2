// Moving an installation's files from the old data directory into the new one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

constexpr size_t kInstallationFileCount = 7;
// The copy buffer: this many bytes, or the largest free heap block if smaller.
constexpr uint32_t kCopyBufferSize = 65521;

// The installation's files in the order they move: the configuration file,
// the mail program, the setup program, then the data and index files of the
// message and the user file blocks. product_word is the block's BlockId.
std::array<std::string, kInstallationFileCount> InstallationFiles(
    std::string_view product_word);

// TransferFile for each installation file, in order. Both directories end
// with the separator. Nothing stops the sequence but the disk-full stop.
void TransferFiles(const std::string& old_directory,
                   const std::string& new_directory);

// Moves old_directory + name to new_directory + name, showing
// "Transferring File: " + name in a red message window (screen not saved)
// that is on the terminal before the copy starts. Skipped silently when the
// source does not exist, when both name the same file, or when the
// same-file test fails.
void TransferFile(const std::string& name, const std::string& old_directory,
                  const std::string& new_directory);

// CopyFile, then RemoveFile of the source when the copy succeeded. The
// target takes the source's permissions, so programs stay executable.
void MoveFile(const std::string& source, const std::string& target);

// Byte-for-byte copy through the copy buffer; an existing target is
// truncated. The finished copy gets the source's permissions and is
// flushed to the disk, file and directory, before this returns true.
// Fewer bytes written than read (full disk, target that cannot be created)
// delete the partial target and end the program through AbortProgram with
// "Disk full trying to copying from " + source + " to " + target. False,
// with the source untouched and no target left, when the source cannot be
// opened, a read or the flush fails, or no copy buffer can be had.
[[nodiscard]] bool CopyFile(const std::string& source,
                            const std::string& target);

// Deletes path when it can be opened and is not read-only (no write
// permission bit), so a running setup program still moves itself.
// A deletion that fails is not reported.
void RemoveFile(const std::string& path);

}  // namespace setup
