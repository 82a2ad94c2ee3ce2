// A prepared mail installation for the real-terminal tests: a temporary
// directory holding a copy of the built mail program whose block names the
// directory, and a configuration file naming it too.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "terminal/tmux.h"

namespace terminal_test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The program starts and ends without touching its executable: the block
// and the configuration file (network type line, site code line) name the
// same data directory.
class Installation {
 public:
  explicit Installation(const std::string& network_type = "0",
                        const std::string& site_code = "42") {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() /
             ("qx-mail-" + std::to_string(random()))).string() + "/";
    std::filesystem::create_directory(path_);
    const std::string program = path_ + "QX7800.EXE";
    std::filesystem::copy_file(BuildDir() + "/QX7800.EXE", program);
    std::string bytes = ReadAll(program);
    const size_t block = bytes.find(std::string("\x06QX7800"));
    if (block == std::string::npos || path_.size() > 64) return;
    bytes[block + 90] = static_cast<char>(path_.size());  // DataDirectory
    bytes.replace(block + 91, path_.size(), path_);
    WriteAll(program, bytes);
    std::string configuration;
    for (int i = 0; i < 10; ++i) configuration += "Banner\r\n";
    configuration += "INSTALLED\r\n" + path_ + "\r\n\r\n" + network_type + "\r\n" +
                     site_code + "\r\n";
    WriteAll(path_ + "QX7800.CFG", configuration);
    ok_ = true;
  }
  ~Installation() { std::filesystem::remove_all(path_); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  // A shell command line that starts the program in the installation.
  std::string Start() const { return "cd '" + path_ + "' && ./QX7800.EXE"; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Ends the shell command: the program's exit status in brackets at the
// cursor, then a wait for the end of the session, so the pane stays as the
// program left it (a dead pane would have tmux's notice added).
inline std::string Status() { return "; printf '[%s]' $?; exec cat"; }

}  // namespace terminal_test
