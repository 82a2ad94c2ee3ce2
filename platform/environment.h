// Environment, command line, machine name, directories and disk figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct OsVersion {
  int major = 0;
  int minor = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
  // Command-line arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;
  virtual std::string HostName() = 0;
  virtual std::string CurrentDirectory() = 0;  // no trailing separator
  virtual bool ChangeDirectory(const std::string& path) = 0;
  // Disk figures of the file system holding path, in bytes; -1 when the
  // path does not exist. 64-bit: host disks overflow DOS's 32-bit figures.
  virtual int64_t DiskSize(const std::string& path) = 0;
  virtual int64_t DiskFree(const std::string& path) = 0;
  // The operating system's version, as DOS gave its own: the kernel's
  // major and minor release numbers (0.0 when unknown).
  virtual OsVersion SystemVersion() = 0;
};

class HostEnvironment : public Environment {
 public:
  std::optional<std::string> Variable(const std::string& name) override;
  std::vector<std::string> Arguments() override;
  std::string HostName() override;
  std::string CurrentDirectory() override;
  bool ChangeDirectory(const std::string& path) override;
  int64_t DiskSize(const std::string& path) override;
  int64_t DiskFree(const std::string& path) override;
  OsVersion SystemVersion() override;
};

// The program's arguments, recorded by main() for HostEnvironment.
void SetProgramArguments(int argc, char** argv);

Environment& TheEnvironment();
void SetEnvironment(Environment* environment);  // nullptr restores the host's

}  // namespace platform
