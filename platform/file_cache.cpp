// Which file systems keep a cache that a lock must drop: the file system
// type of each handle and the process-wide cache-drop setting.
#include <linux/magic.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

#include "platform/files.h"

namespace platform {
namespace {

// statfs types of file systems on local disks or in memory: every process
// of the host reads and writes the same page cache there.
constexpr std::array<int64_t, 14> kLocalTypes = {
    EXT4_SUPER_MAGIC,   // ext2, ext3 and ext4 share it
    0x58465342,         // xfs
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
    RAMFS_MAGIC,
    F2FS_SUPER_MAGIC,
    0x2fc12fc1,         // zfs
    0xca451a4e,         // bcachefs
    REISERFS_SUPER_MAGIC,
    0x3153464a,         // jfs
    OVERLAYFS_SUPER_MAGIC,
    MSDOS_SUPER_MAGIC,  // vfat
    0x2011bab0,         // exfat
    0x5346544e,         // ntfs
};

CacheDrop cache_drop = CacheDrop::kByFileSystem;

}  // namespace

void SetCacheDrop(CacheDrop mode) { cache_drop = mode; }

bool IsLocalFileSystem(int64_t type) {
  return std::find(kLocalTypes.begin(), kLocalTypes.end(), type) != kLocalTypes.end();
}

void HostFiles::NoteFileSystem(FileHandle handle) {
  struct statfs info;
  // A type that cannot be read counts as a network one: the drop is safe.
  const bool network = fstatfs(handle, &info) != 0 || !IsLocalFileSystem(info.f_type);
  if (static_cast<size_t>(handle) >= network_.size()) network_.resize(handle + 1, false);
  network_[handle] = network;
}

bool HostFiles::OnNetworkFileSystem(FileHandle handle) const {
  return handle >= 0 && static_cast<size_t>(handle) < network_.size() && network_[handle];
}

void HostFiles::DropCache(FileHandle handle) {
  const bool drop = cache_drop == CacheDrop::kAlways ||
                    (cache_drop == CacheDrop::kByFileSystem && OnNetworkFileSystem(handle));
  if (!drop) return;
  // Advice only: a file system that cannot drop its pages keeps them.
  (void)posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
  struct statx fresh;
  (void)statx(handle, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &fresh);
}

}  // namespace platform
