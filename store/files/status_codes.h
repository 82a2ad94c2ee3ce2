// The store's status codes: 0 for success, 9900-9908 from the file services,
// 10000-10460 from the store itself. Their texts are in error_texts.cpp.
// Plain constants rather than an enum, so that they mix with StoreCode
// values in expressions without conversions.
#pragma once

#include <cstdint>

using StoreCode = int16_t;

// Must stay 0: the file calls return it for success, and callers compare against it to decide
// whether to go on.
inline constexpr StoreCode kStoreOk = 0;
// From a create whose directory is missing, or a rename across devices.
inline constexpr StoreCode kInvalidPathName = 9900;
inline constexpr StoreCode kTooManyOpenFiles = 9901;
inline constexpr StoreCode kDirectoryFull = 9902;
// Covers DOS errors 2 and 3 on open, delete and rename, so a missing directory looks like a
// missing file.
inline constexpr StoreCode kFileNotFound = 9903;
inline constexpr StoreCode kInvalidHandle = 9904;
inline constexpr StoreCode kReadTooLong = 9905;
inline constexpr StoreCode kWriteTooLong = 9906;
inline constexpr StoreCode kInvalidAccessCode = 9908;
// InitStore gives this when the memory it may use holds fewer than eight page buffers.
inline constexpr StoreCode kPageBufferTooSmall = 10000;
inline constexpr StoreCode kSaveModeAddRecord = 10001;
inline constexpr StoreCode kSaveModeDeleteRecord = 10002;
inline constexpr StoreCode kSaveModeAddKey = 10003;
inline constexpr StoreCode kSaveModeDeleteKey = 10004;
// An open gives this when the data file is there without its index, or when the data file's byte
// 20 is not 0.
inline constexpr StoreCode kFileDefect = 10010;
// A create takes 21 as a record length but refuses 20.
inline constexpr StoreCode kBadRecordLength = 10020;
inline constexpr StoreCode kNoDescriptorMemory = 10030;
// For the key count passed to a create; the limit is 100. A count above it found in an existing
// data file gives kTooManyKeys on opening instead.
inline constexpr StoreCode kBadNumberOfKeys = 10050;
inline constexpr StoreCode kKeyLengthInvalid = 10055;
inline constexpr StoreCode kTooManyKeys = 10060;
// Means fewer bytes than asked with no DOS error. A read that DOS itself refuses gets its code
// from the translation table.
inline constexpr StoreCode kReadError = 10070;
inline constexpr StoreCode kWriteError = 10075;
inline constexpr StoreCode kNotOpen = 10080;
inline constexpr StoreCode kNoFileBlockMemory = 10090;
inline constexpr StoreCode kNoOpenListMemory = 10100;
// Takes precedence over the codes chosen by DOS error.
inline constexpr StoreCode kDriveNotReady = 10110;
inline constexpr StoreCode kPageSizeIncompatible = 10120;
inline constexpr StoreCode kMaxKeyLenTooSmall = 10121;
inline constexpr StoreCode kKeyTooLong = 10125;
inline constexpr StoreCode kPutRecordZero = 10130;
inline constexpr StoreCode kDeleteRecordZero = 10135;
// The fallback for DOS failures without a table row, which includes lock conflicts. The DOS error
// is needed to tell the causes apart.
inline constexpr StoreCode kAccessNotPossible = 10140;
inline constexpr StoreCode kNotClosedCorrectly = 10160;
inline constexpr StoreCode kInvalidKeyNumber = 10164;
inline constexpr StoreCode kConsistencyEndangered = 10170;
inline constexpr StoreCode kRepairFailed = 10180;
inline constexpr StoreCode kKeyNotFound = 10200;
inline constexpr StoreCode kRecordLocked = 10205;
inline constexpr StoreCode kKeyToDeleteNotFound = 10220;
inline constexpr StoreCode kDuplicateKey = 10230;
inline constexpr StoreCode kNoLargerKey = 10250;
inline constexpr StoreCode kSequentialNotAllowedNext = 10255;
inline constexpr StoreCode kNoSmallerKey = 10260;
inline constexpr StoreCode kSequentialNotAllowedPrev = 10265;
inline constexpr StoreCode kNoMatchingKeyAndRecord = 10270;
inline constexpr StoreCode kIndexEmpty = 10285;
inline constexpr StoreCode kOutOfStationNumbers = 10303;
inline constexpr StoreCode kNetworkInitError = 10310;
inline constexpr StoreCode kNetworkExitError = 10315;
inline constexpr StoreCode kCloseLockNotRemovable = 10322;
inline constexpr StoreCode kCloseRecordLockNotRemovable = 10323;
inline constexpr StoreCode kLockFailed = 10330;
inline constexpr StoreCode kReadLockFailed = 10332;
inline constexpr StoreCode kUnlockFailed = 10340;
inline constexpr StoreCode kReadUnlockFailed = 10341;
inline constexpr StoreCode kOpenUnlockFailed = 10342;
inline constexpr StoreCode kLockPreventsOpen = 10355;
inline constexpr StoreCode kLockPreventsWrite = 10397;
inline constexpr StoreCode kMustBeLocked = 10398;
inline constexpr StoreCode kLockPreventsRead = 10399;
inline constexpr StoreCode kDataFileNotFound = 10410;
inline constexpr StoreCode kNoWorkBufferMemory = 10411;
inline constexpr StoreCode kSectionTooLong = 10412;
inline constexpr StoreCode kTooMuchRecords = 10415;
inline constexpr StoreCode kPositionInvalid = 10420;
inline constexpr StoreCode kScaleInvalid = 10425;
inline constexpr StoreCode kNoRepairReadOnly = 10430;
inline constexpr StoreCode kNoDialogReadOnly = 10440;
// For a nil handle or one whose file block has been closed, while the store is initialised;
// without initialisation the code is kNotInitialised.
inline constexpr StoreCode kInvalidFileBlock = 10445;
// InitStore also returns 0 buffers here, yet the store set up earlier keeps running.
inline constexpr StoreCode kAlreadyInitialised = 10450;
inline constexpr StoreCode kNotInitialised = 10455;
inline constexpr StoreCode kRebuildAborted = 10460;
