// loader_map.cpp --- building the loader map file
#include "bootloader/loader_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bootloader/install_errors.h"
#include "library/endian.h"
#include "platform/win32/win32.h"

namespace {
// Builds the map by appending cluster-sized blocks while three memory blocks (list, index, header)
// collect the numbers of what was written. map_file turns a file's offsets into cluster or sector
// numbers and appends them to the list; a full list goes to disk and its number into the index,
// and a full index goes to disk and its number into the header. start must run first, and
// finish_map writes what is still pending. The loader list reuses the same list block, so it comes
// after finish_map.
uint32_t nextPlaceholder = 1;  // process-wide, as the numeric names
}  // namespace

// The object is never deleted, so references to it stay usable until the process ends.
loader_map& the_loader_map() {
  static loader_map* map = new loader_map;
  return *map;
}

// Splits at the first dot and pads with spaces: "1" becomes "1" and ten spaces. Without a dot,
// find gives npos, so min takes the first eight characters and the extension is blank.
std::string file_table_name(const std::string& config_name) {
  size_t dot = config_name.find('.');
  std::string base = config_name.substr(0, std::min<size_t>(dot, 8));
  std::string ext = dot == std::string::npos ? "" : config_name.substr(dot + 1, 3);
  std::string out = base + std::string(8 - base.size(), ' ') + ext + std::string(3 - ext.size(), ' ');
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The zero fill matters beyond tidiness: finish_map takes nonzero index slots in the header as a
// sign of mapped data, and unused entries in a written block read as 0.
void loader_map::start(file_handle* map, volume v) {
  map_ = map;
  v_ = std::move(v);
  files_.clear();
  list_.assign(v_.block_size, 0);
  index_.assign(v_.block_size, 0);
  header_.assign(v_.block_size, 0);
  list_count_ = index_count_ = index_blocks_ = 0;
  mapped_count_ = highest_ = 0;
  header_sector_ = loader_list_sector_ = 0;
  write_offset = 0;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The blocks have
// no room afterwards, so start must run before the next mapping.
void loader_map::release() {
  std::vector<uint8_t>().swap(list_);
  std::vector<uint8_t>().swap(index_);
  std::vector<uint8_t>().swap(header_);
  map_ = nullptr;
}

// An empty key stands for content already in the map; it gets a key such as "1\", whose final
// backslash tells fill_loader_map not to open it as a source. A repeated key returns the existing
// descriptor under the new name. The reference survives later registrations because std::map does
// not move its elements.
file_descr& loader_map::register_map_file(std::u16string key, const std::string& config_name) {
  if (key.empty()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", nextPlaceholder++);
    for (const char* p = buf; *p; ++p) key += static_cast<char16_t>(*p);
    key += u'\\';
  }
  file_descr& d = files_[key];
  d.config_name = config_name;
  return d;
}

uint32_t loader_map::sector_of(file_handle& file, uint32_t offset, uint32_t unit) {
  const uint32_t c = v_.block_size;
  // With 4096-byte clusters, unit 512 and offset 5120, this is sector 2 of file cluster 1; if that
  // lies in volume cluster 100, the result is 2 + 8 * 100 = 802. With unit C it is the cluster
  // number itself.
  return (offset % c) / unit + (c / unit) * v_.cluster_of(file, offset / c);
}

void loader_map::append_list(uint32_t n) {
  le::put32(&list_[4 * list_count_], n);
  ++list_count_;
}

void loader_map::clear_list() {
  list_count_ = 0;
  std::fill(list_.begin(), list_.end(), 0);
}

uint32_t loader_map::write_map_block(const uint8_t* buffer, uint32_t unit) {
  map_->seek(write_offset);
  map_->write(buffer, v_.block_size);
  uint32_t at = write_offset;
  write_offset += v_.block_size;
  // Looked up after the write, because the offset may have had no cluster before it. With unit 512
  // the result counts from cluster 0, so callers add the data origin for an absolute sector.
  return sector_of(*map_, at, unit);
}

void loader_map::append_block(const uint8_t* buffer) {
  write_offset = map_->size();
  map_->seek(write_offset);
  map_->write(buffer, v_.block_size);
  write_offset += v_.block_size;
}

void loader_map::map_file(uint32_t size, file_handle& file, uint32_t& position, file_descr* descr,
                          uint32_t unit) {
  const uint32_t c = v_.block_size;
  // Rounds up without the overflow that adding unit - 1 could cause: 10000 bytes in units of 4096
  // give 3.
  const uint32_t count = size / unit + (size % unit != 0);
  if (descr != nullptr) {
    descr->first_index = mapped_count_;
    descr->size = size;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Tested before appending, so a list that has just become full waits for the next entry or for
    // finish_map. The loader list cannot continue in a second block: 512 / 4 allows 128 sectors,
    // 64 KB, and one more throws.
    if (list_count_ == unit / 4) {
      if (descr == nullptr) throw loader_too_large_exception();
      flush_full_list();
    }
    uint32_t n = sector_of(file, position, unit);
    if (n == 0 && &file != map_) {
      // A cluster without a place on the volume (a hole): its bytes go into the map.
      std::vector<uint8_t> piece(c, 0);
      file.seek(position);
      file.read(piece.data(), c);
      append_block(piece.data());
      n = sector_of(*map_, write_offset - c, unit);
    }
    if (descr != nullptr) {
      raise_highest(n);
      ++mapped_count_;
    } else {
      // Loader entries are absolute sectors, while entries of the mapped sequence stay relative to
      // the volume and count towards highest_.
      n += v_.data_origin;
    }
    append_list(n);
    position += unit;
  }
  if (descr == nullptr) {
    if (count == 0) throw loader_damaged_exception();
    write_offset = map_->size();
    loader_list_sector_ = write_map_block(list_.data(), 512) + v_.data_origin;
  }
}

// The full list goes to the map's end, and so does everything after it: a
// write offset put back behind the new list block would let the next block
// overwrite it.
void loader_map::flush_full_list() {
  write_offset = map_->size();
  flush_list(true);
  write_offset = map_->size();
}

void loader_map::flush_list(bool link) {
  const uint32_t per_block = v_.block_size / 4;
  list_count_ = 0;
  uint32_t list_block = 0;
  if (link) {
    list_block = write_map_block(list_.data(), v_.block_size);
    raise_highest(list_block);
  }
  // A full index is written before the new list number is stored, so that number opens the next
  // index block. Without link, the pending index is written as it stands, which is how finish_map
  // closes the sequence.
  if (!link || index_count_ == per_block) {
    index_count_ = 0;
    uint32_t index_block = write_map_block(index_.data(), v_.block_size);
    // 0x18 + 4 * 122 is 512, so the table ends with the header's first sector. The index blocks
    // must also total at most 64 KB: with 4096-byte clusters the seventeenth throws.
    if (index_blocks_ >= kMaxIndexBlocks || uint64_t{index_blocks_} * v_.block_size >= 65536)
      throw overflow_FS_map_exception();
    std::fill(index_.begin(), index_.end(), 0);
    le::put32(&header_[0x18 + 4 * index_blocks_], index_block);
    raise_highest(index_block);
    ++index_blocks_;
  }
  std::fill(list_.begin(), list_.end(), 0);
  if (link) {
    le::put32(&index_[4 * index_count_], list_block);
    ++index_count_;
  }
}

uint32_t loader_map::write_table_block(uint8_t* buffer) {
  write_offset = map_->size();
  uint32_t n = write_map_block(buffer, v_.block_size);
  // Cleared so that write_file_table can fill the same buffer again without leftovers from the
  // previous block.
  std::memset(buffer, 0, v_.block_size);
  raise_highest(n);
  if (list_count_ == v_.block_size / 4) flush_full_list();
  append_list(n);
  return mapped_count_++;
}

void loader_map::write_file_table(uint8_t* header) {
  // Taken before the first table block is written, since table blocks join the mapped sequence
  // themselves and raise the count.
  le::put32(header + 0x10, mapped_count_);
  std::vector<uint8_t> table(v_.block_size, 0);
  const uint32_t per_block = v_.block_size / 32;
  uint32_t used = 0;
  uint16_t blocks = 0;
  for (const auto& [key, d] : files_) {
    if (used == per_block) {
      write_table_block(table.data());
      ++blocks;
      used = 0;
    }
    uint8_t* e = &table[32 * used++];
    std::memcpy(e, file_table_name(d.config_name).data(), 11);
    // Virtual clusters start at 2, as on FAT, and an empty file has first cluster 0. For
    // first_index 70000 the value is 70002 (0x11172), stored as high half 1 and low half 0x1172.
    uint32_t first = d.size == 0 ? 0 : d.first_index + 2;
    le::put16(e + 0x14, static_cast<uint16_t>(first >> 16));
    le::put16(e + 0x1A, static_cast<uint16_t>(first));
    le::put32(e + 0x1C, d.size);
  }
  // Writes the last, possibly partial block; it runs even when no file is registered, so the table
  // has at least one block.
  write_table_block(table.data());
  ++blocks;
  le::put16(header + 0x16, blocks);
}

uint32_t loader_map::finish_map() {
  bool empty_index_table = true;
  for (uint32_t i = 0; i < kMaxIndexBlocks && 0x18 + 4 * i + 4 <= header_.size(); ++i)
    if (le::get32(&header_[0x18 + 4 * i]) != 0) empty_index_table = false;
  // With nothing mapped, no block is written and the header sector stays as it was, 0 after start.
  if (list_count_ == 0 && index_count_ == 0 && empty_index_table) return header_sector_;
  write_file_table(header_.data());
  // The table must precede these flushes because its blocks are list entries too. The first flush
  // stores the last list in the index, the second writes that index; only then are the header's
  // counts final.
  flush_list(true);
  flush_list(false);
  le::put32(&header_[0x00], kMapMagic);
  le::put32(&header_[0x04], v_.data_origin);
  le::put32(&header_[0x08], highest_ + 1);
  le::put32(&header_[0x0C], mapped_count_);
  le::put16(&header_[0x14], static_cast<uint16_t>(v_.block_size / 512));
  header_sector_ = write_map_block(header_.data(), 512) + v_.data_origin;
  return header_sector_;
}

// Writes from write_offset on, so the caller must put that at the map's end first. Blocks are
// padded with zeros, but the result is the bytes read: 5000 bytes with 4096-byte clusters add 8192
// and return 5000.
uint32_t loader_map::copy_into_map(file_handle& file) {
  // A source of 2^31 bytes or more cannot be mapped: say so before copying it.
  DWORD high = 0;
  DWORD low = GetFileSize(file.handle(), &high);
  if (high != 0 || low >= 0x80000000u) throw overflow_FS_map_exception();
  std::vector<uint8_t> piece(v_.block_size);
  uint64_t total = 0;
  for (;;) {
    std::fill(piece.begin(), piece.end(), 0);
    uint32_t got = file.read(piece.data(), v_.block_size);
    if (got == 0) break;
    total += got;
    if (total >= 0x80000000u) throw overflow_FS_map_exception();
    map_->seek(write_offset);
    map_->write(piece.data(), v_.block_size);
    write_offset += v_.block_size;
  }
  return static_cast<uint32_t>(total);
}

void loader_map::map_source_file(const std::u16string& key, file_descr* descr, uint32_t unit) {
  std::u16string source = key;
  bool temporary = false;
  if (key == u"*nt*") {
    source = v_.nt_boot_sector();
    temporary = true;
  }
  file_handle file;
  try {
    file.open(source, GENERIC_READ);
    // Mapping in place needs clusters on the map's own volume, stored plainly. The temporary boot
    // sector is always copied, since it is deleted before this method returns.
    if (!temporary && v_.drive_of(file) == v_.drive_letter && !v_.packed(file)) {
      uint32_t position = 0;
      map_file(file.size(), file, position, descr, unit);
      return;
    }
    write_offset = map_->size();
    // Kept before copying, because copy_into_map moves write_offset past the data that map_file
    // must then find.
    uint32_t position = write_offset;
    uint32_t copied = copy_into_map(file);
    file.close();
    map_file(copied, *map_, position, descr, unit);
    write_offset = map_->size();
  } catch (...) {
    // Closed before the removal, as Windows does not normally delete a file that is still open.
    file.close();
    if (temporary) file_handle::remove(source);
    throw;
  }
  if (temporary) file_handle::remove(source);
}
