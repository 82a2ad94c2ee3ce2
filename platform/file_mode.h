// File permissions: the host's form of the DOS read-only attribute, and the
// permissions a moved file takes along.
#pragma once

#include <string>

namespace platform {

// True when path names an existing file without any write permission bit:
// what DOS called a read-only file. The test looks at the bits, not at
// whether this process could write, so it holds for the superuser too.
bool IsReadOnly(const std::string& path);

// Gives target the permission bits of source (so a moved program stays
// executable). False when either file cannot be reached or changed.
[[nodiscard]] bool CopyPermissions(const std::string& source,
                                   const std::string& target);

}  // namespace platform
