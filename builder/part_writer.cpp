// part_writer.cpp --- Writer: parts that fill their diskettes, retried on a new diskette when one fails
//
// Notes: a short write means a full medium, so it ends the part (completed
// with its final header) and the handler is asked for the next diskette. A part that fails while
// this call wrote all of it is taken back and written again from its start on
// the diskette the handler asks for; one whose start an earlier call wrote
// cannot be, and ends the write.
#include "builder/part_writer.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "backup/archive/name_generator.h"
#include "backup/archive/random_bytes.h"
#include "library/endian.h"

namespace {

class Writer : public o_file {
 public:
  Writer(o_dir* directory, const char16_t* prefix, const char16_t* extension, next_part_handler* handler,
         uint64_t total)
      : names_(prefix, extension), directory_(directory), handler_(handler), total_(total) {
    volcore::FillRandomBytes(set_id_, sizeof set_id_);
    OpenPart();
  }

  void write(const void* buffer, uint32_t count, uint32_t* done) override;
  // Completes the open part.
  void flush() override { CompletePart(); }

 private:
  void OpenPart();
  void CompletePart();
  // Moves the part's failure into the writer, deletes the part from its medium.
  void FailPart();
  void DropPart();
  void PutHeader(uint8_t* header) const;
  uint32_t HeaderSize() const { return number_ == 1 ? part_file::kFirstHeader : part_file::kHeader; }

  backupmedia::ArchiveNameGenerator names_;
  std::u16string name_;  // of the open part
  o_dir* directory_;
  next_part_handler* handler_;
  std::unique_ptr<o_file> part_;
  uint8_t set_id_[4];
  uint32_t number_ = 1;
  uint32_t payload_ = 0;
  uint32_t checksum_ = 1;
  uint64_t total_;
};

void Writer::PutHeader(uint8_t* h) const {
  le::put32(h, part_file::kMagic);
  std::memcpy(h + 4, set_id_, 4);
  le::put32(h + 8, number_);
  le::put32(h + 12, payload_);
  le::put32(h + 16, checksum_);
  le::put64(h + 20, total_);
}

void Writer::OpenPart() {
  const char16_t* name = names_.SetNumber(number_);
  if (name == nullptr) {
    status = status_no_memory;
    return;
  }
  name_ = name;
  part_.reset(directory_->create_write(name));
  if (part_ == nullptr) {
    status = directory_->status != status_ok ? directory_->status : status_cannot_create;
    directory_->status = status_ok;
    return;
  }
  payload_ = 0;
  checksum_ = 1;
  uint8_t header[part_file::kFirstHeader];
  PutHeader(header);
  uint32_t wrote = 0;
  part_->write(header, HeaderSize(), &wrote);
  if (part_->status == status_ok && wrote < HeaderSize()) part_->status = status_disk_full;
  if (part_->status != status_ok) FailPart();
}

void Writer::DropPart() {
  part_.reset();
  directory_->delete_file(name_.c_str());
  directory_->status = status_ok;
}

void Writer::FailPart() {
  status = part_->status;
  part_->status = status_ok;
  DropPart();
}

void Writer::CompletePart() {
  if (status != status_ok || part_ == nullptr) return;
  auto* seekable = dynamic_cast<raccess_file*>(part_.get());
  if (seekable == nullptr) {
    part_->status = status_not_supported;
    FailPart();
    return;
  }
  uint8_t header[part_file::kFirstHeader];
  PutHeader(header);
  seekable->seek_set(0);
  uint32_t wrote = 0;
  // The total (part 1's last 8 bytes) was written when the part was opened.
  if (part_->status == status_ok) part_->write(header, part_file::kHeader, &wrote);
  if (part_->status == status_ok && wrote < part_file::kHeader) part_->status = status_disk_full;
  if (part_->status == status_ok) part_->flush();
  if (part_->status == status_ok) seekable->seek_end(0);
  if (part_->status != status_ok) FailPart();
}

void Writer::write(const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status != status_ok || count == 0) return;
  const auto* data = static_cast<const uint8_t*>(buffer);
  uint32_t left = count;
  for (;;) {
    if (part_ == nullptr) {
      if (!handler_->next_part(number_, static_cast<int8_t>(status))) {
        status = part_file::kCancelled;
        return;
      }
      status = status_ok;
      OpenPart();
      if (part_ == nullptr) continue;  // ask again, now with the failure
    }
    uint32_t wrote = 0;
    part_->write(data, left, &wrote);
    // The file layer marks a write that a full medium cut short with status
    // 4: that is the end of this part's diskette, not a failure of the part.
    if (part_->status == status_disk_full && wrote < left) part_->status = status_ok;
    if (part_->status != status_ok) {
      uint32_t payload = payload_;
      FailPart();
      // Part 1 cannot be started again (its header holds the total), nor a
      // part whose start an earlier call wrote.
      if (number_ == 1 || payload > *done) return;
      *done -= payload;
      data -= payload;
      left += payload;
      continue;
    }
    checksum_ = static_cast<uint32_t>(adler32(checksum_, data, wrote));
    *done += wrote;
    payload_ += wrote;
    data += wrote;
    left -= wrote;
    if (left == 0) return;
    // The medium is full.
    if (payload_ == 0 && number_ != 1) {
      DropPart();
      status = status_disk_full;
      continue;
    }
    uint32_t payload = payload_;
    CompletePart();
    if (part_ == nullptr) {
      if (number_ == 1 || payload > *done) return;
      *done -= payload;
      data -= payload;
      left += payload;
      continue;
    }
    part_.reset();
    ++number_;
  }
}

}  // namespace

o_file* create_part_writer(o_dir* directory, const char16_t* prefix, const char16_t* extension,
                           next_part_handler* handler, uint64_t total, uint8_t* failure) {
  auto* writer = new (std::nothrow) Writer(directory, prefix, extension, handler, total);
  if (writer == nullptr) {
    *failure = status_no_memory;
    return nullptr;
  }
  *failure = writer->status;
  if (writer->status != status_ok) {
    delete writer;
    return nullptr;
  }
  return writer;
}
