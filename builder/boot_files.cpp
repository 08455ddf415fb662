// boot_files.cpp --- the rescue files: the table, opening, target names, total size
#include "builder/boot_files.h"

#include <memory>

#include "builder/rescue_ui.h"
#include "library/resource_lookup.h"

// Describes the rescue files and turns table entries into open files, target names and a size
// total. file_image::open picks the source by kFromArchive and goes through one of these two
// pointers, so replacing a pointer affects the next open. sum_file_sizes opens each selected entry
// only to ask its size.
rio_dir* (*rescueFolder)() = program_folder;
i_file* (*rescueArchiveMember)(const char16_t* name) = open_archive_member;

const file_image* boot_file_table() {
  using f = file_image;
  static const file_image table[] = {
      {u"kestrow.sys", u"", f::kOnDiskettes},
      {u"cdboot.sys", u"", f::kCdBootImage | f::kFromArchive},
      {u"kestrow.cfg", u"", f::kOnDiskettes | f::kFromArchive},
      {u"cdboot.cfg", u"kestrow.cfg", f::kInCdImage | f::kFromArchive},
      {u"ramdisk.exe", u"", f::kOnDiskettes | f::kFromArchive},
      {u"splash.run", u"", f::kInCdImage | f::kOnDiskettes | f::kFromArchive},
      {u"kernel.dat", u"", f::kInCdImage | f::kOnDiskettes | f::kInDisketteImage},
      {u"ramdisk.dat", u"", f::kInCdImage | f::kOnDiskettes | f::kInDisketteImage},
      {u"", u"", 0},
  };
  return table;
}

i_file* file_image::open(uint8_t* failure) const {
  *failure = status_ok;
  if (flags & kFromArchive) {
    i_file* member = rescueArchiveMember(source.text());
    if (member == nullptr) *failure = status_not_found;
    return member;
  }
  std::unique_ptr<rio_dir> folder(rescueFolder());
  if (folder == nullptr) {
    *failure = status_not_found;
    return nullptr;
  }
  i_file* file = folder->open_read(source.text());
  // A folder that returns no file but reports no error still yields status_not_found, so null
  // never comes with status_ok.
  if (file == nullptr) *failure = folder->status != status_ok ? folder->status : status_not_found;
  return file;
}

FXWString file_image::target_name() const {
  if (!target.isEmpty()) return target;
  // An explicit target wins, so cdboot.cfg goes out as kestrow.cfg. Otherwise "a\b.dat" has its
  // slash at 1 and gives "b.dat".
  int32_t slash = source.lastIndexOf(u'\\');
  return slash < 0 ? source : source.substring(slash + 1);
}

int64_t sum_file_sizes(const file_image* table, uint32_t mask, rescue_ui& ui) {
  int64_t total = 0;
  for (const file_image* e = table; !e->source.isEmpty(); ++e) {
    // One shared bit is enough, and an entry matching several bits of the mask is still counted
    // once.
    if (!(e->flags & mask)) continue;
    uint8_t failure = status_ok;
    std::unique_ptr<i_file> file(e->open(&failure));
    // The cast of a null file gives null, so a failed open and a file without a size end in the
    // same report.
    auto* sized = dynamic_cast<sized_file*>(file.get());
    uint64_t size = sized != nullptr ? sized->size() : 0;
    if (sized == nullptr || file->status != status_ok) {
      ui.report(rescue_ui::box_kind::error, rescue_message::kFileNotFound, e->source);
      return -1;
    }
    total += static_cast<int64_t>(size);
  }
  return total;
}
