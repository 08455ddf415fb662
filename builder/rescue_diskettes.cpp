// rescue_diskettes.cpp --- the diskette build: boot sector loops, file copies, next-diskette handling
//
// Notes: the template's boot code goes only onto a FAT12/16 boot sector; on a
// FAT32 or NTFS medium bytes 62-89 are parameter-block fields, and copying
// the code over them would damage the user's medium. Every retry loop ends
// on the user's Cancel or on a reported failure, never by itself.
#include "builder/rescue_diskettes.h"

#include <cstring>
#include <memory>
#include <vector>

#include "backup/archive/name_generator.h"
#include "builder/boot_sector_template.h"
#include "builder/fat_image_builder.h"
#include "builder/part_writer.h"
#include "builder/removable_disk.h"
#include "host/win32_dir.h"
#include "library/endian.h"

namespace {

constexpr uint32_t kCopyBufferSize = 0x8000;
constexpr uint8_t kCancelled = part_file::kCancelled;

// One buffer for every copy of a build, made on first use.
std::vector<uint8_t> copy_buffer;

using box = rescue_ui::box_kind;

// The number as text without padding, for part names and messages: 12 gives "12".
FXWString decimal(uint32_t n) {
  std::u16string digits = backupmedia::DecimalU16(n);
  return FXWString(digits.c_str(), static_cast<int32_t>(digits.size()));
}

// Asks for the next diskette, or after a failed part whether to write it again.
class diskette_part_handler : public next_part_handler {
 public:
  diskette_part_handler(const FXWString& entry, const FXWString& drive, const FXWString& path, bool split,
                        rescue_ui& ui)
      : entry_(entry), drive_(drive), path_(path), split_(split), ui_(ui) {}

  // Called by the part writer before each further part. Returning false makes the writer end with
  // the cancelled status, which write_diskette_files doesn't report.
  bool next_part(uint32_t part, int8_t previous_status) override {
    FXWString text = path_;
    // Rebuilds the name of the part for the message: path "A:\image" and part 3 give
    // "A:\image3.bin".
    if (split_) text.append(decimal(part)).append(u".bin");
    if (previous_status != 0) {
      report_build_error(static_cast<uint8_t>(previous_status), text, entry_, drive_, ui_);
      if (!ui_.ask(rescue_message::kCreateDisketteAgain, FXWString())) return false;
    } else {
      ui_.report(box::information, rescue_message::kNextDiskette, decimal(part));
      ui_.focus_progress();
    }
    ui_.wait_cursor();
    // Runs for a new diskette and for a repeated part alike, as either may be a used diskette with
    // files on it.
    offer_format_if_not_empty(drive_, ui_);
    return true;
  }

 private:
  FXWString entry_, drive_, path_;
  bool split_;
  rescue_ui& ui_;
};

// Returns nothing: a failure stays in the status of the input or the output, where
// write_file_to_disk collects it.
void copy_stream(i_file* input, o_file* output, rescue_ui& ui) {
  for (;;) {
    uint32_t got = 0;
    input->read(copy_buffer.data(), kCopyBufferSize, &got);
    // Tested before the byte count, so data from a failed read is not written and the output is
    // not flushed as if it were complete.
    if (input->status != status_ok) return;
    if (got == 0) {
      // End of data. For a split output this flush is what completes the last part, by writing its
      // header again with the final length and checksum.
      output->flush();
      return;
    }
    uint32_t wrote = 0;
    output->write(copy_buffer.data(), got, &wrote);
    // A plain file may stop short without a status, so that is turned into disk full here. The
    // part writer deals with full diskettes inside write() and asks for the next one itself.
    if (output->status == status_ok && wrote < got) output->status = status_disk_full;
    if (output->status != status_ok) return;
    // Counts input bytes once per block. Parts that the writer repeats are rewritten within its
    // write() call and do not move the progress twice.
    ui.advance(got);
  }
}

// Reads and clears the status, so a failure already handled does not make later work on the same
// object, such as the shared current directory, look failed.
uint8_t take_status(file_object* object) {
  uint8_t status = object->status;
  object->status = status_ok;
  return status;
}

// The boot-sector read (step one of a set): 0 or the status it ended with.
uint8_t read_boot_sector_asking(const FXWString& drive, uint8_t* sector, rescue_ui& ui) {
  ui.open_status(rescue_message::kReadingBootSector);
  uint8_t status;
  for (;;) {
    ui.wait_cursor();
    // Comes before the read because formatting writes a new boot sector, and the sector read must
    // be the one the medium ends up with.
    offer_format_if_not_empty(drive, ui);
    status = read_boot_sector(drive, sector);
    if (status == status_ok) break;
    // Only a drive that is not ready can be retried. Refusing that question ends the loop without
    // another box, while other failures are reported once.
    if (status == status_not_ready && ui.ask(rescue_message::kInsertDiskette, drive)) continue;
    if (status != status_not_ready) ui.report(box::error, rescue_message::kBootSectorRead, FXWString());
    break;
  }
  ui.close_status();
  return status;
}

// Patches the sector in memory once, then repeats only the write. If the sector cannot be patched,
// nothing is written and the initial write failure is returned.
uint8_t write_boot_sector_asking(const FXWString& drive, uint8_t* sector, rescue_ui& ui) {
  ui.open_status(rescue_message::kWritingBootSector);
  uint8_t status = status_write_failure;
  if (!patch_diskette_boot_sector(sector)) {
    ui.report(box::error, rescue_message::kBootSectorWrite, FXWString());
  } else {
    for (;;) {
      ui.wait_cursor();
      status = write_boot_sector(drive, sector);
      if (status == status_ok) break;
      if (status == status_write_protected) {
        if (ui.ask(rescue_message::kRemoveWriteProtection, drive)) continue;
      } else if (status == status_not_ready) {
        if (ui.ask(rescue_message::kInsertDiskette, drive)) continue;
      } else {
        ui.report(box::error, rescue_message::kBootSectorWrite, FXWString());
      }
      break;
    }
  }
  ui.close_status();
  return status;
}

}  // namespace

// Keeps the medium's own parameter block and replaces the jump and the boot code around it. Offset
// 11 holds the bytes per sector and offset 22 the 16-bit sectors per FAT, which is 0 on FAT32 and
// NTFS, so those are refused. On false the sector is unchanged.
bool patch_diskette_boot_sector(uint8_t sector[512]) {
  if (sector[510] != 0x55 || sector[511] != 0xAA || le::get16(sector + 11) != 512 || le::get16(sector + 22) == 0)
    return false;
  std::memcpy(sector, rescue_boot::kBootSectorTemplate, rescue_boot::kJumpEnd);
  std::memcpy(sector + rescue_boot::kCodeStart, rescue_boot::kBootSectorTemplate + rescue_boot::kCodeStart,
              rescue_boot::kCodeEnd - rescue_boot::kCodeStart);
  return true;
}

void offer_format_if_not_empty(const FXWString& drive, rescue_ui& ui) {
  std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(drive.text()));
  // A drive that can't be opened is no error here; the status is cleared because the directory
  // object is shared, and the caller's own disk access will find the problem.
  get_current_dir()->status = status_ok;
  if (dir == nullptr) return;
  std::unique_ptr<i_dir::iterator> first(dir->begin());
  if (first != nullptr && first->status == status_ok) ui.offer_format(drive);
}

// `name` is shown for failures on the reading side and `path` for those on the writing side.
// Cancelling has no case of its own and would show the general error, so callers filter it out
// first.
void report_build_error(uint8_t status, const FXWString& path, const FXWString& name, const FXWString& drive,
                        rescue_ui& ui) {
  namespace m = rescue_message;
  switch (status) {
    case status_read_failure:
    case status_not_found:
    case status_bad_format: ui.report(box::error, m::kReadError, name); break;
    case status_write_failure: ui.report(box::error, m::kWriteError, path); break;
    case status_disk_full: ui.report(box::error, m::kDiskSpace, FXWString()); break;
    case status_cannot_create: ui.report(box::error, m::kCannotCreate, path); break;
    case status_not_ready: ui.report(box::error, m::kNotAvailable, drive); break;
    case status_write_protected:
      ui.report(box::error, m::kWriteProtected, drive);
      ui.report(box::error, m::kBootableDisketteError, FXWString());
      break;
    default: ui.report(box::error, m::kBootableDisketteError, FXWString()); break;
  }
}

// `input` stays the caller's to delete. The copy buffer is left allocated for the next file;
// write_diskette_files frees it at the end of the set.
uint8_t write_file_to_disk(i_file* input, const FXWString& entry, const FXWString& drive, const FXWString& path,
                           bool split, rescue_ui& ui) {
  if (copy_buffer.empty()) {
    try {
      copy_buffer.resize(kCopyBufferSize);
    } catch (const std::bad_alloc&) {
      return status_no_memory;
    }
  }
  diskette_part_handler handler(entry, drive, path, split, ui);
  rio_dir* dir = get_current_dir();
  std::unique_ptr<o_file> output;
  uint8_t failure = status_ok;
  if (split) {
    auto* sized = dynamic_cast<sized_file*>(input);
    uint64_t size = sized != nullptr ? sized->size() : 0;
    // Finding the size can fail by itself, and the total goes into the header of part 1, so this
    // is settled before any part is created.
    if (input->status != status_ok) return take_status(input);
    output.reset(create_part_writer(static_cast<ro_dir*>(dir), path.text(), u".bin", &handler, size, &failure));
  } else {
    output.reset(static_cast<ro_dir*>(dir)->create_write(path.text()));
    if (output == nullptr) failure = take_status(dir);
  }
  if (output == nullptr) return failure != status_ok ? failure : status_cannot_create;
  copy_stream(input, output.get(), ui);
  uint8_t in = take_status(input);
  uint8_t out = take_status(output.get());
  // Both statuses are cleared, but the input's failure is the one returned when both are set.
  return in != status_ok ? in : out;
}

// Entries outside the image are copied at once in table order; those inside are only collected and
// go out last as one split file, image1.bin, image2.bin and so on. `name` follows the current
// item, so the report after the loop names the one that failed.
uint8_t write_diskette_files(const FXWString& drive, const file_image* table, rescue_ui& ui) {
  FATImageBuilder image(2);
  uint32_t count = 0;
  uint8_t status = status_ok;
  FXWString name;
  for (const file_image* e = table; !e->source.isEmpty(); ++e) {
    if (!(e->flags & file_image::kOnDiskettes)) continue;
    name = e->target_name();
    i_file* file = e->open(&status);
    if (file == nullptr) break;
    if (e->flags & file_image::kInDisketteImage) {
      image.AddFile(file, name.text());
      ++count;
      // The builder now owns this file, so the delete further down is skipped.
      continue;
    }
    ui.set_copying(e->source);
    FXWString path = drive;
    path.append(name);
    status = write_file_to_disk(file, e->source, drive, path, (e->flags & file_image::kSplit) != 0, ui);
    delete file;
    if (status != status_ok) break;
  }
  if (status == status_ok && count > 0) {
    name = u"image";
    ui.set_copying(name);
    FXWString path = drive;
    path.append(name);
    // The image is read while it is written, pulling data from the collected files, so they have
    // to stay open until this returns.
    status = write_file_to_disk(&image, name, drive, path, true, ui);
  }
  if (status != status_ok && status != kCancelled) report_build_error(status, name, name, drive, ui);
  // Swapping with an empty vector releases the memory, which clear() would not do. The next build
  // finds the buffer empty and allocates it again.
  std::vector<uint8_t>().swap(copy_buffer);
  return status;
}

// The total is worked out once, before any diskette is touched, and serves each restart. A
// negative total ends the build.
bool build_rescue_diskettes(const FXWString& drive, rescue_ui& ui) {
  ui.wait_cursor();
  ui.open_status(rescue_message::kInitializing);
  int64_t total = sum_file_sizes(boot_file_table(), file_image::kOnDiskettes, ui);
  ui.close_status();
  if (total < 0) return false;
  uint8_t sector[512];
  for (;;) {
    // A restart begins with the boot sector again, because the user may put in another diskette
    // with a different parameter block.
    uint8_t status = read_boot_sector_asking(drive, sector, ui);
    if (status == status_ok) status = write_boot_sector_asking(drive, sector, ui);
    if (status != status_ok) return false;
    ui.wait_cursor();
    ui.open_progress(static_cast<uint64_t>(total));
    status = write_diskette_files(drive, boot_file_table(), ui);
    ui.close_progress();
    // Cancelling ends the build without this question; other failures in the file stage offer a
    // restart of the whole set. Boot sector failures have already returned above.
    if (status != status_ok && status != kCancelled && ui.ask(rescue_message::kRestartSet, FXWString()))
      continue;
    return status == status_ok;
  }
}
