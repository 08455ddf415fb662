// nt_file_control.cpp --- a file's clusters on an image drive, as the native control call gives them
#include "platform/win32/nt_file_control.h"

#include <cstring>
#include <vector>

#include "platform/win32/drive_map.h"
#include "platform/win32/fat_image.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/raw_volumes.h"

namespace {

// Reports where a file of an image drive lies on its volume, as runs of consecutive clusters.
// NtFsControlFile checks the control code, has Clusters turn the handle into a path and follow the
// FAT chain, then packs the runs into the caller's buffer. Its returns go through Finish, so the
// status block and the result agree. The symbolic-link calls only clear their outputs and refuse.
void Put64(uint8_t* at, uint64_t v) { std::memcpy(at, &v, 8); }

LONG Finish(IO_STATUS_BLOCK* status, LONG code, uintptr_t bytes) {
  if (status != nullptr) {
    // The step through uint32_t keeps a negative code from being sign-extended into the
    // pointer-wide field.
    status->Status = static_cast<uintptr_t>(static_cast<uint32_t>(code));
    status->Information = bytes;
  }
  return code;
}

// The clusters of the file behind the handle, or false when it is no file of an image drive.
bool Clusters(HANDLE file, std::vector<uint32_t>* chain) {
  std::u16string name;
  win32::MappedPath m;
  win32::FatImage fat;
  win32::FatEntry e;
  if (!win32::FileName(file, &name) || !win32::MapPath(name, &m) || !win32::IsImageDrive(m.drive) ||
      !win32::OpenImage(m.drive, &fat) || !win32::ImageFind(m, &e) || (e.attributes & 0x10))
    return false;
  chain->clear();
  // Data clusters are numbered from 2. An empty file has none, so its chain stays empty and any
  // starting VCN gives STATUS_END_OF_FILE.
  if (e.firstCluster >= 2) *chain = fat.Chain(e.firstCluster);
  return true;
}

}  // namespace

LONG NtFsControlFile(HANDLE file, HANDLE, void*, void*, IO_STATUS_BLOCK* status, ULONG code, void* input,
                     ULONG inputLength, void* output, ULONG outputLength) {
  std::vector<uint32_t> chain;
  if (code != FSCTL_GET_RETRIEVAL_POINTERS || !Clusters(file, &chain))
    return Finish(status, STATUS_INVALID_DEVICE_REQUEST, 0);
  if (input == nullptr || inputLength < 8) return Finish(status, STATUS_INVALID_PARAMETER, 0);
  if (output == nullptr || outputLength < 32) return Finish(status, STATUS_BUFFER_TOO_SMALL, 0);
  int64_t vcn = 0;
  std::memcpy(&vcn, input, 8);
  if (vcn < 0 || static_cast<uint64_t>(vcn) >= chain.size()) return Finish(status, STATUS_END_OF_FILE, 0);
  // The answer starts with the run of contiguous clusters that holds the VCN.
  size_t at = static_cast<size_t>(vcn);
  while (at > 0 && chain[at - 1] + 1 == chain[at]) --at;
  auto* out = static_cast<uint8_t*>(output);
  std::memset(out, 0, outputLength);
  // This can lie before the VCN asked for. With the chain 5, 6, 7, 20, 21 and VCN 1 it is 0, and
  // the extents are (next VCN 3, LCN 3) and (5, 18), 48 bytes in all.
  Put64(out + 8, at);
  uint32_t extents = 0;
  size_t used = 16;
  while (at < chain.size()) {
    // The check for 32 bytes above guarantees that at least one extent fits before this can
    // happen.
    if (used + 16 > outputLength) {
      std::memcpy(out, &extents, 4);
      return Finish(status, STATUS_BUFFER_OVERFLOW, used);
    }
    size_t end = at + 1;
    while (end < chain.size() && chain[end - 1] + 1 == chain[end]) ++end;
    Put64(out + used, end);
    Put64(out + used + 8, chain[at] - 2u);
    used += 16;
    ++extents;
    at = end;
  }
  std::memcpy(out, &extents, 4);
  return Finish(status, 0, used);
}

LONG NtOpenSymbolicLinkObject(HANDLE* link, DWORD, void*) {
  if (link != nullptr) *link = nullptr;
  return STATUS_NOT_IMPLEMENTED;
}

LONG NtQuerySymbolicLinkObject(HANDLE, void*, ULONG* length) {
  if (length != nullptr) *length = 0;
  return STATUS_NOT_IMPLEMENTED;
}
