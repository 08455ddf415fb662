// error.h --- the engine's error table and exception types
//
// An error is the address of one entry of a fixed table: a code byte and an
// English text. Code that tests for one particular failure compares addresses
// (cancellation is recognised by &ErrCanceled). The same entries are thrown
// inside the engine as volcore::Error and caught at its public edges.
//
// Entries are inline constants so that every module (the library's bitmap
// too) refers to the one object without linking the engine.
#pragma once

#include <cstdint>
#include <new>

namespace volcore {

// One entry of the error table. Internal errors carry code 1 and a text of
// the form "Internal error: <what> in <dir>\<file>", kept beside the module
// that raises them; the user interface shows every code-1 entry alike.
struct ErrorEntry {
  uint8_t code;
  const char* text;
};

inline constexpr ErrorEntry ErrInternal{1, "Internal error: unhandled exception"};
inline constexpr ErrorEntry ErrNotEnoughMemory{2, "Not enough memory"};
inline constexpr ErrorEntry ErrRead{3, "Read error"};
inline constexpr ErrorEntry ErrWrite{4, "Write error"};
inline constexpr ErrorEntry ErrInvalidFormat{5, "Invalid format"};
inline constexpr ErrorEntry ErrInvalidPartitionSize{6, "Invalid partition size"};
inline constexpr ErrorEntry ErrFormatImpossible{7, "Format impossible"};
inline constexpr ErrorEntry ErrResizeImpossible{8, "Resize impossible"};
inline constexpr ErrorEntry ErrSetLabel{9, "Unable to set volume label"};
inline constexpr ErrorEntry ErrUnsupportedFsVersion{10, "Unsupported FS version"};
inline constexpr ErrorEntry ErrFatCorrupted{11, "FAT corrupted"};
inline constexpr ErrorEntry ErrDifferentFats{12, "Different FAT copies"};
inline constexpr ErrorEntry ErrClusterChain{13, "Cluster chain corrupted"};
inline constexpr ErrorEntry ErrDirectoryCorrupted{14, "Directory corrupted"};
inline constexpr ErrorEntry ErrInvalidFileSize{15, "Invalid file size"};
inline constexpr ErrorEntry ErrLostClusters{16, "Lost clusters"};
inline constexpr ErrorEntry ErrGroupDescriptor{17, "Group descriptor corrupted"};
inline constexpr ErrorEntry ErrInodeCorrupted{18, "I-node corrupted"};
inline constexpr ErrorEntry ErrLinkCount{19, "Inconsistent link count"};
inline constexpr ErrorEntry ErrBlockList{20, "Invalid block list"};
// Code 21 does not exist.
inline constexpr ErrorEntry ErrBlockBitmap{22, "Block bitmap corrupted"};
inline constexpr ErrorEntry ErrInodeBitmap{23, "I-node bitmap corrupted"};
inline constexpr ErrorEntry ErrMftBitmap{24, "MFT bitmap corrupted"};
inline constexpr ErrorEntry ErrFileRecord{25, "File record corrupted"};
inline constexpr ErrorEntry ErrFileReference{26, "Invalid file reference"};
inline constexpr ErrorEntry ErrAttributeList{27, "Attribute list corrupted"};
inline constexpr ErrorEntry ErrRunlist{28, "Runlist corrupted"};
inline constexpr ErrorEntry ErrNode{29, "Node corrupted"};
inline constexpr ErrorEntry ErrJournal{30, "Journal contains unfinished transactions"};
inline constexpr ErrorEntry ErrImageVersion{31, "Unsupported image version"};
inline constexpr ErrorEntry ErrImageCorrupted{32, "Image corrupted"};
inline constexpr ErrorEntry ErrSnapshot{33, "Unable to create volume snapshot"};
inline constexpr ErrorEntry ErrCanceled{34, "Operation canceled by user"};

// The entry of the table with this code (2..34), or null for a code that has
// no table entry (0, 21, above 34). Code 1 answers ErrInternal.
const ErrorEntry* ErrorByCode(uint8_t code);

// The entry's text; "No error" for null.
inline const char* ErrorText(const ErrorEntry* e) { return e ? e->text : "No error"; }

// The entry's code; 0 for null.
inline uint8_t ErrorCode(const ErrorEntry* e) { return e ? e->code : 0; }

// The engine's exception: one pointer to an entry, copied by value.
class Error {
 public:
  explicit Error(const ErrorEntry* entry) : entry_(entry) {}
  explicit Error(const ErrorEntry& entry) : entry_(&entry) {}
  virtual ~Error() = default;

  const ErrorEntry* entry() const { return entry_; }
  uint8_t code() const { return ErrorCode(entry_); }
  const char* text() const { return ErrorText(entry_); }
  bool is(const ErrorEntry& e) const { return entry_ == &e; }

 private:
  const ErrorEntry* entry_;
};

// A volume that is recognisably of a processor's kind but cannot be used.
// Processors throw it with kind 0; the engine's open fills in the kind.
class ErrorInSuperblock : public Error {
 public:
  explicit ErrorInSuperblock(const ErrorEntry& entry, uint8_t kind = 0)
      : Error(entry), kind(kind) {}
  uint8_t kind;  // file-system kind 0..8
  // What the refused volume's superblock says of itself, for display only;
  // 0 and an empty label when the processor did not read them.
  uint32_t sectorsPerBlock = 0;
  uint8_t label[64] = {};
};

// The volume is not of the processor's kind: detection tries the next kind.
class InvalidFileSystem : public Error {
 public:
  InvalidFileSystem() : Error(ErrInvalidFormat) {}
  explicit InvalidFileSystem(const ErrorEntry& entry) : Error(entry) {}
};

// Setting a label needs a larger structure; only the guarded operation
// runner catches it and turns the label into a copy with a new layout.
class ResizeRequired : public Error {
 public:
  ResizeRequired() : Error(ErrResizeImpossible) {}
};

// Throws Error(ErrNotEnoughMemory). Installed as the allocation-failure
// handler by NewHandler.
[[noreturn]] void ThrowNotEnoughMemory();

// Scope object: while alive, a failed allocation throws "Not enough memory"
// instead of std::bad_alloc. Restores the previous handler on destruction.
class NewHandler {
 public:
  NewHandler();
  ~NewHandler();
  NewHandler(const NewHandler&) = delete;
  NewHandler& operator=(const NewHandler&) = delete;

 private:
  void (*previous_)();
};

// Runs `work` under a NewHandler and answers the entry of the error it threw,
// or null. The public operations of the archive code end here: nothing is
// thrown past them; a foreign exception becomes the unhandled internal error.
template <typename F>
const ErrorEntry* CatchError(F&& work) {
  try {
    NewHandler handler;
    work();
    return nullptr;
  } catch (const Error& e) {
    return e.entry();
  } catch (const std::bad_alloc&) {
    return &ErrNotEnoughMemory;
  } catch (...) {
    return &ErrInternal;
  }
}

}  // namespace volcore
