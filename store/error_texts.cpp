// The store's code table: the fixed text of every status code.
#include <string>

#include "store/store.h"

namespace {

// Codes first..last share the text.
struct CodeText {
  // Both ends belong to the row; a code with a text of its own has first equal to last.
  StoreCode first;
  StoreCode last;
  const char* text;
};

// The rows are not strictly ascending (10250 stands before 10245), so the lookup has to scan and
// must not be turned into a binary search. No two ranges overlap, so row order does not affect the
// result; an added row has to keep it that way. The tests compare several texts letter for letter,
// so a changed wording must be changed there too.
constexpr CodeText kTexts[] = {
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9905, 9905, "Read request exceeds 64K bytes"},
    {9906, 9906, "Write request exceeds 64K bytes"},
    {9908, 9908, "Invalid access code"},
    {10000, 10000, "Page buffer is smaller than MaxHeight"},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by rebuild"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory for Fileblock descriptor"},
    {10040, 10040, "Insufficient memory for Fileblock descriptor"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "PageSize incompatible with Fileblock"},
    {10121, 10121, "MaxKeyLen too small"},
    {10125, 10125, "Key too long"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record 0 must not be accessed"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Too less handles for flush in net"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Consistency of fileblock endangered"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10250, 10250, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10260, 10260, "No smaller key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10303, 10303, "Out of workstation numbers"},
    {10305, 10305, "No access to log file"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10323, "Close of fileblock not possible because of a not removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Record lock attempt failed because of insufficiant memory"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10397, 10397, "A lock prevents the operation"},
    {10399, 10399, "A lock prevents the operation"},
    {10398, 10398, "Fileblock must be locked"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid fileblock"},
    {10446, 10446, "Recursive call of B-Tree Isam"},
    {10447, 10447, "Attempt to destroy an updated buffer"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
};

}  // namespace

// Depends on its argument alone, not on the current status, so a code kept from an earlier call
// can be looked up at any time. The text is returned as a copy the caller owns.
std::string StoreErrorText(StoreCode code) {
  for (const CodeText& entry : kTexts) {
    // For 10341 the row 10340 to 10342 matches, although the code is at neither end.
    if (code >= entry.first && code <= entry.last) return entry.text;
  }
  // Success (0) and codes in the gaps, such as 9907, have no row and give an empty string. A
  // caller that shows the text should be ready for that.
  return "";
}

// Sorts the current status into five classes, 0 for success to 4 for everything not picked out
// earlier. It reads the status of the last operation, so call it before another store call resets
// that. The tests run in order and the first match decides.
uint16_t ErrorClass() {
  const StoreCode code = StoreError();
  if (code == kStoreOk) return 0;
  // Class 1 covers a bad path, a missing file and the whole range 10200 to 10299. Because the
  // range is tested first, 10205 (record locked) and 10230 (duplicate key) are class 1 too, and
  // listing them in the switch below would have no effect.
  if (code == 9900 || code == 9903 || (code >= 10200 && code <= 10299) || code == 10410) return 1;
  switch (code) {
    // Class 2 holds the drive that is not ready, the log file without access, failed lock attempts
    // and operations a lock prevents. Failed unlocks (10340 to 10345) and 10398, where a required
    // lock is missing, are not among them and end in class 4.
    case 10110: case 10305: case 10330: case 10332: case 10335:
    case 10355: case 10397: case 10399:
      return 2;
    // Leaves the switch without returning, so that the range for class 3 is still tested.
    default:
      break;
  }
  // The I/O errors of save mode, both ends included; the next code in the table, 10010, is already
  // class 4.
  if (code >= 10001 && code <= 10009) return 3;
  // Also the result for a nonzero code that has no text, such as 9907.
  return 4;
}
