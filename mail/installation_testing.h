// Test helpers: prepared installations around copies of the built mail
// program, configuration files, and runs of the built program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/test_host.h"

namespace mail::testing {

// The build directory where QX7800.EXE lies: the one ctest names, else the
// parent of the test binary's folder (a binary run by hand).
inline std::string BuildDir() {
  const char* dir = std::getenv("QX_BUILD_DIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/";
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/";
}
inline std::string BuiltProgram() { return BuildDir() + "QX7800.EXE"; }

inline constexpr std::string_view kBlockIdBytes = "\x06QX7800";
inline constexpr size_t kDataDirectoryOffset = 90;

// Offset of the first occurrence of the block's identification bytes.
inline size_t BlockOffset(const std::string& bytes) { return bytes.find(kBlockIdBytes); }

// The data directory stored in the block of the executable at path.
inline std::string BlockDataDirectory(const std::string& path) {
  const std::string bytes = platform::testing::ReadFileBytes(path);
  const size_t at = BlockOffset(bytes);
  if (at == std::string::npos) return "<no block>";
  const size_t length = static_cast<uint8_t>(bytes[at + kDataDirectoryOffset]);
  return bytes.substr(at + kDataDirectoryOffset + 1, length);
}

// Copies the built program to directory/QX7800.EXE with its block's data
// directory set to data_directory (at most 64 characters).
inline std::string PreparedProgram(const std::string& directory,
                                   const std::string& data_directory) {
  const std::string target = directory + "QX7800.EXE";
  std::filesystem::copy_file(BuiltProgram(), target,
                             std::filesystem::copy_options::overwrite_existing);
  std::string bytes = platform::testing::ReadFileBytes(target);
  const size_t at = BlockOffset(bytes) + kDataDirectoryOffset;
  bytes[at] = static_cast<char>(data_directory.size());
  bytes.replace(at + 1, data_directory.size(), data_directory);
  platform::testing::WriteFileBytes(target, bytes);
  return target;
}

// A configuration file of ten banner lines and the five given lines (the
// master password line as stored), each ended by line_end.
inline void WriteConfigurationLines(const std::string& path,
                                    const std::string lines[5],
                                    const std::string& line_end = "\r\n") {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "Banner line" + line_end;
  for (int i = 0; i < 5; ++i) text += lines[i] + line_end;
  platform::testing::WriteFileBytes(path, text);
}
inline void WriteConfiguration(const std::string& directory,
                               const std::string& data_directory,
                               const std::string& site_code = "42") {
  const std::string lines[5] = {"INSTALLED FOR TESTS", data_directory, "", "0",
                                site_code};
  WriteConfigurationLines(directory + "QX7800.CFG", lines);
}

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and error
  std::chrono::milliseconds elapsed{};
};

// Runs program in directory with no terminal (input from /dev/null).
inline RunResult RunProgram(const std::string& directory, const std::string& program) {
  RunResult result;
  const std::string out = directory + "run.out";
  const std::string command = "cd '" + directory + "' && '" + program +
                              "' </dev/null >'" + out + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  result.exit_code = (status >> 8) & 0xFF;  // the shell's exit status
  result.output = platform::testing::ReadFileBytes(out);
  std::filesystem::remove(out);
  return result;
}

// Makes directory the current one for the guard's lifetime.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

}  // namespace mail::testing
