// loader_map.h --- the loader map file: the rescue files as a virtual FAT volume
//
// The boot manager reads files by BIOS calls alone, so the map lists, for each
// file it needs, the clusters of the volume that hold it. Every mapped cluster
// gets a virtual cluster number (entry i of the mapped sequence is cluster
// i + 2); a file table of FAT directory entries gives each file its first
// virtual cluster and size. Files that cannot be read in place are copied
// into the map and mapped there. The sequence is stored in list blocks, index
// blocks of list blocks, and the header's table of index blocks.
//
// Header block (C bytes, little-endian): 0x00 "KTN1", 0x04 data origin
// (absolute sector of cluster 0), 0x08 highest block + 1, 0x0C mapped count,
// 0x10 sequence index of the first file-table block, 0x14 u16 C / 512,
// 0x16 u16 file-table blocks, 0x18 up to 122 index-block numbers.
//
// Blocks are only ever appended. One map at a time: the caller serialises
// installations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bootloader/file_handle.h"

struct file_descr {
  std::string config_name;   // the boot manager's name: "1", "kestrow.cfg"
  uint32_t first_index = 0;  // position of the first cluster in the mapped sequence
  uint32_t size = 0;         // bytes
};

inline constexpr uint32_t kMapMagic = 0x314E544B;  // "KTN1"
inline constexpr uint32_t kMaxIndexBlocks = 122;
inline constexpr uint32_t kMaxLoaderSectors = 128;

class loader_map {
 public:
  // The volume cluster number of a file's cluster index.
  using cluster_locator = std::function<uint32_t(file_handle& file, uint32_t index)>;
  // The drive letter of an open file (upper case; 255 for a UNC name).
  using letter_of = std::function<uint16_t(file_handle& file)>;
  // Whether a file cannot be read in place (compressed or encrypted).
  using packed_test = std::function<bool(file_handle& file)>;
  // The source for the key "*nt*": a new temporary file holding the first
  // sector of the Windows boot volume.
  using boot_sector_copy = std::function<std::u16string()>;

  struct volume {
    uint32_t block_size = 0;   // C: bytes per cluster
    uint32_t data_origin = 0;  // absolute sector of cluster 0
    uint16_t drive_letter = 0;
    cluster_locator cluster_of;
    letter_of drive_of;
    packed_test packed;
    boot_sector_copy nt_boot_sector;
  };

  // Starts a new map on an open, empty map file: empties the file map and
  // every count, and allocates the three blocks zero-filled.
  void start(file_handle* map, volume v);
  // Releases the blocks; the file map stays for inspection.
  void release();

  file_descr& register_map_file(std::u16string key, const std::string& config_name);
  // With a descriptor (unit C) the file's clusters join the mapped sequence;
  // without (loader mode, unit 512) its sectors, as absolute sectors, fill
  // the list block that becomes the boot manager's sector list.
  void map_file(uint32_t size, file_handle& file, uint32_t& position, file_descr* descr, uint32_t unit);
  void map_source_file(const std::u16string& key, file_descr* descr, uint32_t unit);
  uint32_t copy_into_map(file_handle& file);
  uint32_t write_map_block(const uint8_t* buffer, uint32_t unit);
  void flush_list(bool link);
  uint32_t write_table_block(uint8_t* buffer);
  void write_file_table(uint8_t* header);
  // Writes the file table, the last list and index blocks and the header;
  // answers the header's absolute sector.
  uint32_t finish_map();

  // Appends the C-byte block at the map's end (the write offset becomes its new end).
  void append_block(const uint8_t* buffer);
  uint32_t sector_of(file_handle& file, uint32_t offset, uint32_t unit);

  // The loader-mode list; cleared before the boot manager is mapped.
  void clear_list();

  std::map<std::u16string, file_descr>& files() { return files_; }
  file_handle* map_handle() { return map_; }
  uint32_t block_size() const { return v_.block_size; }
  uint32_t data_origin() const { return v_.data_origin; }
  uint32_t header_sector() const { return header_sector_; }
  uint32_t loader_list_sector() const { return loader_list_sector_; }
  uint32_t write_offset = 0;

 private:
  void raise_highest(uint32_t n) {
    if (n > highest_) highest_ = n;
  }
  void append_list(uint32_t n);
  void flush_full_list();

  file_handle* map_ = nullptr;
  volume v_;
  std::vector<uint8_t> list_, index_, header_;
  uint32_t list_count_ = 0, index_count_ = 0, index_blocks_ = 0;
  uint32_t mapped_count_ = 0, highest_ = 0;
  uint32_t header_sector_ = 0, loader_list_sector_ = 0;
  std::map<std::u16string, file_descr> files_;
};

// The process's one map.
loader_map& the_loader_map();

// The 11-byte 8.3 name of a configuration name ("kestrow.cfg" -> "KESTROW CFG").
std::string file_table_name(const std::string& config_name);
