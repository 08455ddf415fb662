// mount_record.cpp --- the record that asks the image-mounting library to attach one partition
#include "app/explore/mount_record.h"

#include <algorithm>

#include "library/endian.h"

namespace {

// Fills the record that vbPlugIn reads and holds the storage behind its pointers. The constructor
// ties the record to this object's own name buffers, setArchivePath fills them, setPartition can
// be called again for each partition, and setPassword switches the record between its two sizes.
bool copyPart(const FXWString& text, int32_t start, int32_t length, std::array<char16_t, kNamePartRoom>& out) {
  if (length >= kNamePartRoom) return false;
  std::fill(out.begin(), out.end(), u'\0');
  text.extract(start, length, reinterpret_cast<UChar*>(out.data()), 0);
  out[length] = u'\0';
  return true;
}

}  // namespace

MountRecord::MountRecord() {
  record_.size = VB_MOUNT_RECORD_SIZE;
  record_.kind = VB_MOUNT_KIND_ARCHIVE_PARTITION;
  record_.nameBefore = before_.data();
  record_.nameAfter = after_.data();
}

MountRecord::~MountRecord() { wipePassword(); }

bool MountRecord::setArchivePath(const FXWString& path) {
  const int32_t dot = path.lastIndexOf(u'.');
  const int32_t beforeLength = dot < 0 ? path.length() : dot;
  // The dot stays with the second part: "D:\old.img" splits into 6 and 4 characters.
  const int32_t afterLength = path.length() - beforeLength;
  if (beforeLength >= kNamePartRoom || afterLength >= kNamePartRoom) return false;
  copyPart(path, 0, beforeLength, before_);
  copyPart(path, beforeLength, afterLength, after_);
  return true;
}

void MountRecord::setPartition(uint32_t driveMask, bool ntfs, uint32_t item) {
  record_.driveMask = driveMask;
  record_.fixed = ntfs ? 0 : 1;
  record_.item = item;
}

void MountRecord::setPassword(std::string_view bytes) {
  wipePassword();
  if (bytes.empty()) return;
  password_.assign(4 + bytes.size(), '\0');
  le::put32(reinterpret_cast<uint8_t*>(password_.data()), static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), password_.begin() + 4);
  // Taken once the string has its final size, since growing it could move the buffer.
  record_.password = password_.data();
  record_.size = VB_MOUNT_RECORD_WITH_PASSWORD_SIZE;
}

void MountRecord::wipePassword() {
  // Through a volatile pointer, so that the stores are not dropped as dead.
  volatile char* p = password_.data();
  // Must run before clear(), which sets the size to 0 and would leave this loop nothing to
  // overwrite.
  for (size_t i = 0; i < password_.size(); ++i) p[i] = 0;
  password_.clear();
  record_.password = nullptr;
  record_.size = VB_MOUNT_RECORD_SIZE;
}
