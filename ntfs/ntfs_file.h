// ntfs_file.h --- NTFSProcessor::File, a base record together with its attribute list
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/file_record.h"

namespace volcore {

class NTFSProcessor::File {
 public:
  // Loads and checks the attribute list of `base` (an in-use base record,
  // else "Invalid file reference"). Throws "Attribute list corrupted".
  explicit File(FileRecord* base);

  // The unnamed attribute of `type` starting at `vcn`, or null; `holder`
  // receives the record that holds it (the base record or `extension`).
  uint8_t* FindAttr(uint32_t type, uint32_t vcn, FileRecord** holder = nullptr);
  // Calls `callback` for every attribute of `type`, named ones included, in
  // list order, until it answers false.
  void EnumAttrs(uint32_t type, NtfsAttrCallback callback, void* user);

  bool HasList() const { return listLength != 0; }

  FileRecord* base;
  FileRecord extension;  // the last extension record the list named
  const uint8_t* list = nullptr;
  uint32_t listLength = 0;
  bool ownsList = false;

 private:
  // The attribute an entry names, loading its record into `extension`.
  uint8_t* Resolve(const uint8_t* entry, FileRecord** holder);

  std::vector<uint8_t> ownedList_;
};

}  // namespace volcore
