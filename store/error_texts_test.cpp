// The code table's texts, the error classes, and the DOS translation.
#include <gtest/gtest.h>

#include "store/files/file_io.h"
#include "store/store.h"

namespace {

// Checks both ends of one range, the last code of another and the middle of a third, so that an
// end treated as exclusive would show.
TEST(ErrorTexts, SharedRowsAndCodesOutsideTheTable) {
  EXPECT_EQ(StoreErrorText(10250), "No larger key found");
  EXPECT_EQ(StoreErrorText(10240), "No larger key found");
  EXPECT_EQ(StoreErrorText(10001), "Serious I/O error occurred while in save mode");
  EXPECT_EQ(StoreErrorText(10009), "Serious I/O error occurred while in save mode");
  EXPECT_EQ(StoreErrorText(10323), "Close of fileblock not possible because of a not removeable lock");
  EXPECT_EQ(StoreErrorText(10341), "Fileblock unlock attempt failed");
  EXPECT_EQ(StoreErrorText(10020), "Record length less than 22 or more than 2147483647 bytes");
  EXPECT_EQ(StoreErrorText(10337), "Record lock attempt failed because of insufficiant memory");
  EXPECT_EQ(StoreErrorText(10356), "Insufficient memory to allocate Fileblock");
  // Success, a gap inside the table (9907), the codes just after 10010 and after the range ending
  // at 10342, and one past the last row.
  for (StoreCode code : {0, 9907, 10011, 10343, 10461}) EXPECT_EQ(StoreErrorText(code), "") << code;
}

// The same DOS error gives different codes depending on the service: error 3 is an invalid path
// for a create but a missing file for a delete, and error 2 is a missing file only for the open.
TEST(ErrorTexts, DosFailuresPerService) {
  using platform::Critical;
  using platform::DosStatus;
  struct Case {
    DosService service;
    uint16_t error;
    Critical critical;
    StoreCode code;
  };
  for (const Case& c : {Case{DosService::kCreate, 3, Critical::kNone, kInvalidPathName},
                        Case{DosService::kCreate, 2, Critical::kNone, kAccessNotPossible},
                        Case{DosService::kOpen, 2, Critical::kNone, kFileNotFound},
                        Case{DosService::kOpen, 12, Critical::kNone, kInvalidAccessCode},
                        Case{DosService::kOpen, 5, Critical::kNone, kAccessNotPossible},
                        Case{DosService::kTransfer, 6, Critical::kNone, kInvalidHandle},
                        Case{DosService::kTransfer, 21, Critical::kDriveNotReady, kDriveNotReady},
                        Case{DosService::kTransfer, 33, Critical::kLockConflict, kAccessNotPossible},
                        Case{DosService::kRename, 17, Critical::kNone, kInvalidPathName},
                        Case{DosService::kDelete, 3, Critical::kNone, kFileNotFound}}) {
    // The message names just the DOS error. Errors 2 and 3 each occur in two rows, so the codes
    // compared tell which row failed.
    EXPECT_EQ(TranslateDosFailure(c.service, DosStatus{c.error, 0, c.critical}), c.code)
        << c.error;
  }
}

}  // namespace
