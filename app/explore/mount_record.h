// mount_record.h --- the record that asks the image-mounting library to attach one partition
//
// It owns what the library's record points to: the two parts of the
// archive's name and, for a protected archive, the accepted password, which
// it wipes when it is given again or destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/fxwstring.h"
#include "platform/stvattach/stvattach.h"

// Room for a name part: 259 characters and the terminator.
constexpr int kNamePartRoom = 260;

class MountRecord {
 public:
  MountRecord();
  ~MountRecord();
  MountRecord(const MountRecord&) = delete;
  MountRecord& operator=(const MountRecord&) = delete;

  // Splits the archive's path at its last dot into the two name parts
  // (without a dot the whole path comes first and the second part is
  // empty). False, with the parts left as they were, when a part has 260
  // characters or more: a cut name would name another archive.
  bool setArchivePath(const FXWString& path);
  // The partition: its one letter, whether it is NTFS (attached as not
  // fixed) and its item index in the archive.
  void setPartition(uint32_t driveMask, bool ntfs, uint32_t item);
  // The password the archive accepted, in the bytes its reader takes; the
  // record then has its longer size. Empty: no password, the short size.
  void setPassword(std::string_view bytes);

  const MountDescriptor* descriptor() const { return &record_; }
  const char16_t* nameBefore() const { return before_.data(); }
  const char16_t* nameAfter() const { return after_.data(); }

 private:
  void wipePassword();

  MountDescriptor record_{};
  std::array<char16_t, kNamePartRoom> before_{};
  std::array<char16_t, kNamePartRoom> after_{};
  // u32 length (little-endian), then the bytes.
  std::string password_;
};
