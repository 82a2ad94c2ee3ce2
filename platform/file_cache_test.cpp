// Tests of the cache drop after a lock: which file systems count as local,
// the drop itself, and one file shared by two clients of a network share
// (scripts/netfs), or by two processes on a local disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testing/processes.h"
#include "platform/testing/test_host.h"

namespace platform {
namespace {

using testing::ChildProcess;
using testing::EnterStationClient;
using testing::ShareClients;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr uint32_t kTimeoutMs = 20000;

TEST(IsLocalFileSystem, KnowsLocalDisksAndTreatsTheRestAsNetwork) {
  for (int64_t local : std::vector<int64_t>{EXT4_SUPER_MAGIC, 0x58465342, BTRFS_SUPER_MAGIC, TMPFS_MAGIC}) {
    EXPECT_TRUE(IsLocalFileSystem(local)) << std::hex << local;
  }
  for (int64_t network : std::vector<int64_t>{FUSE_SUPER_MAGIC, NFS_SUPER_MAGIC, SMB_SUPER_MAGIC,
                          CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, 0x12345678}) {
    EXPECT_FALSE(IsLocalFileSystem(network)) << std::hex << network;
  }
}

// Pages of the file that the kernel holds in its cache.
int CachedPages(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const long page = sysconf(_SC_PAGESIZE);
  const off_t size = lseek(fd, 0, SEEK_END);
  const size_t pages = static_cast<size_t>((size + page - 1) / page);
  void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  std::vector<unsigned char> resident(pages);
  int cached = -1;
  if (map != MAP_FAILED && mincore(map, static_cast<size_t>(size), resident.data()) == 0) {
    cached = 0;
    for (unsigned char r : resident) cached += r & 1;
  }
  if (map != MAP_FAILED) munmap(map, static_cast<size_t>(size));
  close(fd);
  return cached;
}

TEST(CacheDrop, ALockDropsTheFilesCachedPagesAsTheSettingSays) {
  TempDir dir;
  struct statfs info;
  ASSERT_EQ(statfs(dir.path().c_str(), &info), 0);
  if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC) {
    GTEST_SKIP() << "the temporary directory is in memory, whose pages are the file";
  }
  const bool local = IsLocalFileSystem(info.f_type);
  const struct {
    CacheDrop mode;
    bool dropped;
  } cases[] = {{CacheDrop::kAlways, true}, {CacheDrop::kNever, false},
               {CacheDrop::kByFileSystem, !local}};
  const std::string path = dir.File("CACHED.DAT");
  WriteFileBytes(path, std::string(64 * 1024, 'x'));
  HostFiles files;
  struct Restore {
    ~Restore() { SetCacheDrop(CacheDrop::kByFileSystem); }
  } restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SetCacheDrop(c.mode);
    FileHandle handle = kNoHandle;
    ASSERT_TRUE(files.Open(path, Access::kReadWrite, true, &handle).ok());
    ASSERT_TRUE(files.Commit(handle).ok());  // dirty pages are never dropped
    std::string bytes(64 * 1024, 0);
    uint32_t done = 0;
    ASSERT_TRUE(files.ReadAt(handle, 0, bytes.data(), 64 * 1024, &done).ok());
    ASSERT_GT(CachedPages(path), 0);
    ASSERT_TRUE(files.Lock(handle, 1u << 30, 1, false).ok());
    EXPECT_EQ(CachedPages(path) == 0, c.dropped);
    EXPECT_TRUE(files.Unlock(handle, 1u << 30, 1).ok());
    EXPECT_TRUE(files.Close(handle).ok());
  }
}

// One byte at a time from one process to another.
class Signal {
 public:
  Signal() { EXPECT_EQ(pipe(fds_), 0); }
  ~Signal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Send() { (void)!write(fds_[1], "s", 1); }
  bool Receive() {
    struct pollfd ready = {fds_[0], POLLIN, 0};
    char byte;
    return poll(&ready, 1, kTimeoutMs) == 1 && read(fds_[0], &byte, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

enum : int { kFresh = 0, kStale, kNoClient, kNoOpen, kWrongStart, kNotRefused, kNoLock,
             kTimedOut };

// The reader, on a client of its own: reads the old bytes (now cached),
// is refused while the writer holds the lock, then locks and reads again.
int Reader(const std::string& path, CacheDrop mode, Signal& to_writer, Signal& to_reader) {
  if (!EnterStationClient(1)) return kNoClient;
  SetCacheDrop(mode);
  HostFiles files;
  FileHandle handle = kNoHandle;
  if (!files.Open(path, Access::kReadWrite, true, &handle).ok()) return kNoOpen;
  std::string bytes(9, 0);
  uint32_t done = 0;
  if (!files.ReadAt(handle, 0, bytes.data(), 9, &done).ok() || bytes != "OLD BYTES") {
    return kWrongStart;
  }
  to_writer.Send();
  if (!to_reader.Receive()) return kTimedOut;
  const DosStatus refused = files.Lock(handle, 0, 1, false);
  if (refused.ok() || refused.error != kDosLockViolation) return kNotRefused;
  to_writer.Send();
  if (!to_reader.Receive()) return kTimedOut;
  if (!files.Lock(handle, 0, 1, false).ok()) return kNoLock;
  if (!files.ReadAt(handle, 0, bytes.data(), 9, &done).ok()) return kWrongStart;
  return bytes == "NEW BYTES" ? kFresh : kStale;
}

// This process writes through its own client (or the local disk) while the
// reader waits; without the drop a FUSE client serves the reader the bytes
// it cached before, which is what the second case shows on a share.
TEST(LocksOfTwoClients, TheHolderRefusesTheOtherWhoseNextLockReadsTheNewBytes) {
  struct Case {
    CacheDrop reader_mode;
    int result;
  };
  std::vector<Case> cases = {{CacheDrop::kByFileSystem, kFresh}};
  if (!ShareClients().empty()) cases.push_back({CacheDrop::kNever, kStale});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reader_mode));
    TempDir dir;
    const std::string path = dir.File("SHARED.DIA");
    WriteFileBytes(path, "OLD BYTES");
    Signal to_writer, to_reader;
    ChildProcess reader([&] { return Reader(path, c.reader_mode, to_writer, to_reader); });
    HostFiles files;
    FileHandle handle = kNoHandle;
    ASSERT_TRUE(files.Open(path, Access::kReadWrite, true, &handle).ok());
    ASSERT_TRUE(to_writer.Receive()) << "the reader ended with " << reader.Wait(0);
    ASSERT_TRUE(files.Lock(handle, 0, 1, false).ok());
    to_reader.Send();
    ASSERT_TRUE(to_writer.Receive()) << "the reader ended with " << reader.Wait(0);
    uint32_t done = 0;
    ASSERT_TRUE(files.WriteAt(handle, 0, "NEW BYTES", 9, &done).ok());
    ASSERT_TRUE(files.Commit(handle).ok());
    ASSERT_TRUE(files.Unlock(handle, 0, 1).ok());
    to_reader.Send();
    EXPECT_EQ(reader.Wait(kTimeoutMs), c.result);
    EXPECT_TRUE(files.Close(handle).ok());
  }
}

}  // namespace
}  // namespace platform
