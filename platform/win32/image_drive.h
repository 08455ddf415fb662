// image_drive.h --- drives whose files lie in a FAT partition of a disk image
//
// A drive with image=PATH@SECTOR (drive_map.h) keeps its folder as a staging
// copy: opening a file first copies it out of the partition into the folder
// (or removes a stale copy), and every change to it reaches the partition at
// once, so that the partition holds real clusters as soon as a call returns.
// Creating and truncating copy the whole file back with mtools; writes go
// into the file's own clusters, so a file that is written block by block
// keeps every cluster where it was (a file system with a file open does not
// move it either). A write past the last cluster takes new clusters from
// mtools (a filler file in the same folder whose chain is then joined to the
// file's). Renames are mtools moves, which keep the clusters too. mtools runs
// from an argument vector, never through a shell, with /dev/null for its
// streams and no other descriptor of this process. Listings read the
// partition's folders: the staging folder keeps files of earlier media.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/drive_map.h"
#include "platform/win32/fat_image.h"

namespace win32 {

bool IsImageDrive(const Drive& d);
// The partition behind the drive; false (ERROR_NOT_READY) when unreadable.
bool OpenImage(const Drive& d, FatImage* out);
// The entry the mapped path names in the partition.
bool ImageFind(const MappedPath& m, FatEntry* out);
// Brings the partition's state of the path into the folder; answers whether
// it exists there. The parent folder is made in the folder when it exists in
// the partition.
bool StageIn(const MappedPath& m);
// Copies the folder's file into the partition (replacing it); false with the
// last error set (ERROR_DISK_FULL when mtools fails).
bool StageOut(const MappedPath& m);
// Writes `count` bytes at `offset` of the file into its clusters, growing
// its chain and size as needed. When the partition fills up, the bytes that
// fit (up to the end of the last cluster it could add) are written and kept:
// false with ERROR_DISK_FULL and `written` below `count`. Other failures set
// their last error. A filler that a process ended inside a write left
// behind in the folder is removed on the next write that grows a file there.
bool ImageWrite(const MappedPath& m, uint64_t offset, const void* data, size_t count, size_t* written);
// Renames (or moves within the drive) keeping the clusters; an existing
// target is replaced only when `replace` is set (else ERROR_ALREADY_EXISTS).
bool ImageMove(const MappedPath& from, const MappedPath& to, bool replace);
bool ImageMakeFolder(const MappedPath& m);
bool ImageDelete(const MappedPath& m);

}  // namespace win32
