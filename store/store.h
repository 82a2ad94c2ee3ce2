// The record store's public interface: initialisation and status, file
// blocks, records, keys, locks and variable-length records.
//
// Every operation except ErrorClass, StoreErrorText, FileExists and
// FileBlockName (with a valid handle) first resets the status pair and sets
// it before it returns; callers test StoreOk() / StoreError() after each
// call. No operation throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/files/status_codes.h"

// A reference to an open file block, or nil. The caller owns the variable;
// OpenFileBlock fills it and CloseFileBlock sets it to nil. It names a slot
// of the store's descriptor table together with the slot's generation, so a
// handle that was closed is recognised (10445) whatever opened since.
struct FileBlock {
  uint32_t id = 0;  // 0 = nil; otherwise (generation << 16) | (slot + 1)
  bool IsNil() const { return id == 0; }
  bool operator==(const FileBlock&) const = default;
};

// One entry of the key descriptions given to CreateFileBlock.
struct KeyDescription {
  uint8_t key_length = 0;  // 1..30
  bool duplicates = false;
};
constexpr int kKeyDescriptions = 100;
using KeyDescriptions = std::array<KeyDescription, kKeyDescriptions>;

// The store's limits that callers size their buffers by.
constexpr int32_t kMinRecordLength = 21;
constexpr uint16_t kMaxVariableRead = 65520;
constexpr uint32_t kPageBufferSize = 2436;
constexpr int32_t kBufferLimitFlag = 0x40000000;  // "memory to leave" flag: at most 8 buffers

// ---- Initialisation and status -------------------------------------------

// Starts the store for a network type and allocates the page buffer pool
// from the modelled heap, leaving memory_to_leave bytes free (with
// kBufferLimitFlag added: at most 8 buffers). Returns the number of buffers
// allocated; 10450 when already initialised, 10000 when fewer than 8 fit,
// 10310 when the network type cannot start. Network types:
//   0 single user (station 0)
//   1 NetWare: station = the shell's connection number (1..50); stations =
//     the server's maximum connections (at most 50; 50 when unknown); locks
//     through the shell's physical record lock and clear
//   2 station = WORKSTATION (1..50)
//   3 station = the decimal digits ending the host name (1..50)
//   4 station = the shell's connection number (1..50)
// Types 2 to 4 lock through the host's byte-range locks, 50 stations.
int32_t InitStore(uint8_t network_type, int32_t memory_to_leave, uint16_t reserved = 0);
// Closes every open file block in opening order, then releases the pool.
// When a close fails the status is the first failure and the store stays up.
void ExitStore();
uint8_t StoreNetType();

bool StoreOk();
StoreCode StoreError();
uint16_t StoreDosError();     // first DOS error of the last operation, 0 if none
// The DOS function word behind the first DOS error; without one, that of a
// transfer that came back short, else of the latest call.
uint16_t StoreDosFunction();
// Class 0..4 of the current StoreError: none, normal outcome, temporary,
// save-mode failure, failure. Leaves the status alone.
uint16_t ErrorClass();
// The fixed text of a code; empty for a code outside the table.
std::string StoreErrorText(StoreCode code);
// True when the file's attributes can be read. Leaves the status alone
// except that a failing call records its DOS error and a drive that is not
// ready sets 10110.
bool FileExists(const std::string& path);

// ---- File blocks -----------------------------------------------------------

// Creates the data file (and the index file when keys > 0) of name after
// deleting any existing files of that name; leaves nothing open. Fails while
// the file block is open anywhere (10140 with DOS error 33: its in-use
// bytes are locked by every open). Slot 0 needs no memory of the record
// length's size; a failure deletes what was created.
void CreateFileBlock(const std::string& name, int32_t record_length, int16_t keys,
                     const KeyDescriptions& descriptions);
// Opens the file block; handle is set only on success. 9903 when the data
// file does not exist; 10010 when the index is missing, the data file was
// not closed correctly (or is being rebuilt), a rebuild left the records in
// its save file, or a header does not fit its file (records, free chain or
// index pages beyond the end); 10060, 10070, 10120, 10121 for headers that
// cannot be read or make no sense; 10180 when a journal entry cannot be
// written back. 10140 (DOS error 33) while another program has it open in
// single user use; in network use 10355 while another station holds it
// (its open, its repair), 10303 while another station with the same number
// has it open, 10310 when the file system has no working locks.
void OpenFileBlock(FileBlock& handle, const std::string& name, bool read_only,
                   bool all_read_only, bool save_mode, bool network);
// Writes back what is pending, closes the files and sets handle to nil.
void CloseFileBlock(FileBlock& handle);
// The data file's name as opened. With a valid handle the status stays as
// it was, so it can be used while reporting an error.
std::string FileBlockName(FileBlock handle);

// ---- Records ---------------------------------------------------------------

// record: RecordLength bytes. The first 4 bytes of a record in use must be 0.
// A failed add leaves record_number alone.
void AddRecord(FileBlock handle, int32_t& record_number, const void* record);
// Takes no lock and reads any slot, also one beyond the count this open
// holds (another station's new record); past the end of the file 10070.
void GetRecord(FileBlock handle, int32_t record_number, void* buffer);
void PutRecord(FileBlock handle, int32_t record_number, const void* record,
               bool unlocked = false);
// REQUIRES: the record is in use (the store does not test it).
void DeleteRecord(FileBlock handle, int32_t record_number);
int32_t UsedRecords(FileBlock handle);
int32_t RecordLength(FileBlock handle);

// ---- Keys (key numbers 1..number of keys; keys cut to 30 characters) -------

void AddKey(FileBlock handle, int16_t key_number, int32_t record_number, std::string_view key);
void DeleteKey(FileBlock handle, int16_t key_number, int32_t record_number, std::string_view key);
void FindKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string_view key);
// From an invalid cursor (with resume by key on) key and record_number are
// the position to resume from; on success they hold the entry found.
void NextKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string& key);
void PrevKey(FileBlock handle, int16_t key_number, int32_t& record_number, std::string& key);
void ClearKey(FileBlock handle, int16_t key_number);
int32_t UsedKeys(FileBlock handle, int16_t key_number);
// Exact entry, else the next larger (direction > 0), the next smaller
// (direction < 0) or 10270 (direction 0).
void FindKeyAndRef(FileBlock handle, int16_t key_number, int32_t& record_number,
                   std::string& key, int16_t direction);
// An estimate 0..scale of where (key, record_number) lies in the key order.
void KeyPosition(FileBlock handle, int16_t key_number, uint16_t& position, uint16_t scale,
                 std::string_view key, int32_t record_number);
// True when another station changed the index since this one refreshed it;
// always false outside network use.
bool KeyChanged(FileBlock handle, int16_t key_number);
// The resume-by-key switch of a key's cursor (on by default); the record
// browser turns it off.
void SetResumeByKey(FileBlock handle, int16_t key_number, bool on);

// ---- Locks (succeed at once outside network use) --------------------------
// In network use every write operation needs the write lock (10398, also
// for an all-read-only open, which never takes it) and every read
// operation without a lock takes the read lock for its own duration (10399
// while a writer works; not for an all-read-only open). Each lock first refreshes what
// other stations changed since; each release of the write lock writes back
// and tells the other stations. The data and index files are flushed
// before the write lock goes.
// In save mode (single user too) the modifying calls between LockFileBlock
// and UnlockFileBlock form one unit: a crash undoes all of them, a call
// that fails is undone alone, and nothing reaches the files before the
// unlock (or a close) writes the unit out under one journal. A program that
// ends with a unit locked drops it.

// Exclusive write lock; 10330 while another station holds a lock. A held
// read lock is converted.
void LockFileBlock(FileBlock handle);
// Shared read lock; 10332 while a writer works. A held write lock is
// turned into a read lock after its write-back.
void ReadLockFileBlock(FileBlock handle);
// Releases the write lock (10340 when a region cannot be released; a
// failing write-back keeps the lock and the unit, for a repeated unlock) or
// the read lock.
void UnlockFileBlock(FileBlock handle);

// ---- Variable-length records (chains of record-length sections) -----------

// Allocates the shared section buffer for the handle's record length;
// false when the heap cannot give it (reported only through the result).
bool AllocVariableBuffer(FileBlock handle);
void FreeVariableBuffer();
// REQUIRES for the four below: AllocVariableBuffer succeeded for a record
// length at least this file block's.
void AddVariableRecord(FileBlock handle, int32_t& record_number, const void* record,
                       uint16_t length);
// Reads at most capacity bytes (and at most 65520); length is the number
// read. A chain longer than either, or a cycle, ends with 10415.
void GetVariableRecord(FileBlock handle, int32_t record_number, void* destination,
                       uint16_t& length, uint32_t capacity);
// A record that keeps its number of sections is written over them; one
// that needs another number gets a new chain, then its first section, and
// only then is the old chain freed.
void PutVariableRecord(FileBlock handle, int32_t record_number, const void* record,
                       uint16_t length);
void DeleteVariableRecord(FileBlock handle, int32_t record_number);

// Forgets every file block (closing their files without writing), the pool
// and the status, as at program start. For tests.
void ResetStoreForTests();
