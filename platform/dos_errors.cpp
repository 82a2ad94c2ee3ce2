// The one table from host errno values to DOS error numbers and their
// critical-error path; every file service reports its failures through it.
#include <cerrno>

#include "platform/files.h"

namespace platform {

DosStatus DosStatusFromErrno(int error_number, uint16_t function,
                             bool lock_call) {
  DosStatus status;
  status.function = function;
  if (lock_call) {
    switch (error_number) {
      case EACCES:
      case EAGAIN:
        status.error = kDosLockViolation;
        status.critical = Critical::kLockConflict;
        return status;
      case EINVAL:
        status.error = kDosInvalidAccess;
        status.critical = Critical::kNoLockService;
        return status;
      default:
        break;
    }
  }
  switch (error_number) {
    case 0:
      break;
    case ENOENT:
      status.error = kDosFileNotFound;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      status.error = kDosPathNotFound;
      break;
    case EMFILE:
    case ENFILE:
      status.error = kDosTooManyOpenFiles;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case ETXTBSY:
      status.error = kDosAccessDenied;
      break;
    case EBADF:
      status.error = kDosInvalidHandle;
      break;
    case EINVAL:
      status.error = kDosInvalidAccess;
      break;
    case EXDEV:
      status.error = kDosNotSameDevice;
      break;
    case ENOMEDIUM:
    case ENXIO:
      status.error = kDosDriveNotReady;
      status.critical = Critical::kDriveNotReady;
      break;
    case ENOLCK:
      // DOS answered "invalid function" to a lock when no lock service ran.
      status.error = kDosInvalidFunction;
      status.critical = Critical::kNoLockService;
      break;
    default:  // EIO, ESTALE and the rest: an ordinary DOS error
      status.error = kDosGeneralFailure;
      break;
  }
  return status;
}

}  // namespace platform
