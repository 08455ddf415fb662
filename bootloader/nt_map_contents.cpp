// nt_map_contents.cpp --- what the NT-family installation puts into the loader map
#include "bootloader/nt_map_contents.h"

#include <cstring>
#include <vector>

#include "bootloader/boot_config.h"
#include "bootloader/loader_map.h"

// Fills the map in a fixed order: blocks made here first, then the source files, then the table
// and header, and last the boot manager's sector list. The configuration text grows along the way
// and must be complete before it is stored, so names are drawn before the files behind them are
// mapped. Afterwards the map holds the two sectors that the boot record needs.
void fill_loader_map(const rescue_boot_installer& record, const uint8_t* mbr, std::string& text) {
  loader_map& map = the_loader_map();
  const uint32_t c = map.block_size();
  const std::u16string& work = record.work_directory;

  // Programs to run first draw their names first; they join the file map once
  // the map has started (starting it empties the file map).
  start_boot_config(text);
  std::vector<std::pair<std::u16string, std::string>> early;
  std::string n;
  if (record.mouse) {
    append_counter_name(n);
    append_run_line(text, n, false);
    early.emplace_back(work + u"mouse.com", n);
  }
  for (const std::u16string& extra : record.extra_files) {
    append_counter_name(n);
    append_run_line(text, n, false);
    early.emplace_back(work + extra, n);
  }

  // The map's first cluster, all zeros, is the virtual volume's "kestrow.dat".
  std::vector<uint8_t> block(c, 0);
  map.append_block(block.data());
  // With 512-byte clusters a second zero block follows, but the file mapped below stays one
  // cluster long.
  if (c == 512) map.append_block(block.data());
  for (const auto& [key, name] : early) map.register_map_file(key, name);
  uint32_t position = 0;
  // The first entry of the sequence, index 0, so this file starts at virtual cluster 2 and
  // "mbr.sys" at 3.
  map.map_file(c, *map.map_handle(), position, &map.register_map_file(u"", "kestrow.dat"), c);

  std::memcpy(block.data(), mbr, 512);
  map.append_block(block.data());
  position = map.write_offset - c;
  map.map_file(512, *map.map_handle(), position, &map.register_map_file(u"", "mbr.sys"), c);

  append_writembr_line(text, "mbr.sys", false);
  std::string kernel, ramdisk;
  append_counter_name(kernel);
  append_counter_name(ramdisk);
  append_kernel_lines(text, kernel, ramdisk, false);
  map.register_map_file(work + record.kernel_name, kernel);
  map.register_map_file(work + record.ramdisk_name, ramdisk);

  std::string padded = text;
  // Rounds up to whole clusters: 700 characters with 512-byte clusters become 1024. The descriptor
  // still gets the unpadded length.
  padded.resize((padded.size() + c - 1) / c * c, '\0');
  const uint32_t text_start = map.map_handle()->size();
  for (size_t at = 0; at < padded.size(); at += c)
    map.append_block(reinterpret_cast<const uint8_t*>(padded.data() + at));
  position = text_start;
  map.map_file(static_cast<uint32_t>(text.size()), *map.map_handle(), position,
               &map.register_map_file(u"", "kestrow.cfg"), c);

  for (auto& [key, descr] : map.files())
    if (key.empty() || key.back() != u'\\') map.map_source_file(key, &descr, c);
  map.finish_map();

  // finish_map has to come first: the boot manager's sectors use the same list block and would
  // otherwise mix with the pending cluster numbers.
  map.clear_list();
  map.map_source_file(work + u"kestrow.sys", nullptr, 512);
}
