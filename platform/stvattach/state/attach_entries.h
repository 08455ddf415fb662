// attach_entries.h --- the attach state: one entry per attached device, and the folders it mounts on
//
// The state folder is $XDG_RUNTIME_DIR/stavemark/attach, else
// $STAVEMARK_HOME/attach (else ~/.config/stavemark/attach), mode 0700. In it:
// "device.<id>" (one line: helper pid, drive mask, bytes, file-system kind,
// label as hexadecimal bytes or "-", then optionally the devices "major:minor"
// of the partition file's mount and of the drive's mount, and after them
// optionally the helper's start time, the drive server's pid and its start
// time, and after them optionally the inode numbers of the helper's pid and
// mount namespaces; an entry without the helper's start time names no helper
// that can be told from a later process given its pid, and one without the
// namespaces no process that can be told gone), "drives/<letter>"
// (where the file system is mounted) and "files/<id>" (where the helper serves
// the partition file). Every folder below the base is the user's alone
// (owned_folder.h) and is used through its handle. An entry is only read when
// it is a regular file of the user's, mode 0600, that reads completely:
// anything else in the folder is ignored.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stvattach {

class OwnedFolder;

struct AttachedDisk {
  uint32_t id = 0;
  uint32_t letters = 0;  // bit n = drive letter 'A' + n
  uint64_t bytes = 0;
  uint32_t kind = 0;
  std::vector<uint8_t> label;  // at most 64 bytes, as the file system stores it
  int64_t helper = 0;          // pid of the serving helper; 0 for a disk without one
  uint64_t helperStart = 0;    // its start time (processes.h); 0 unknown
  int64_t server = 0;          // pid of the mount tool serving the drive; 0 unknown
  uint64_t serverStart = 0;    // its start time; 0 unknown
  std::string fileMount;       // "major:minor" of the partition file's mount; "" unknown
  std::string driveMount;      // "major:minor" of the drive's mount; "" unknown
  uint64_t pidNamespace = 0;   // the helper's pid namespace (processes.h); 0 unknown
  uint64_t mountNamespace = 0; // and its mount namespace; 0 unknown
};

std::string state_folder();
std::string entry_path(uint32_t id);
std::string drives_folder();
std::string drive_folder(char letter);
std::string files_folder();
std::string file_folder(uint32_t id);
// The one file the helper serves in file_folder(id).
std::string partition_file(uint32_t id);

// Makes the state folder and the folders between it and the base (mode 0700)
// when missing; a folder of the user's with another mode gets 0700. False
// when one of them is not a folder owned by the user (a link counts as not).
bool make_state_folder();

// The readable entries, by id.
std::vector<AttachedDisk> read_entries();
// Writes the entry through a temporary file and a rename; false on failure.
bool write_entry(const AttachedDisk& disk);
// The same in the state folder `state` already holds.
bool write_entry(const OwnedFolder& state, const AttachedDisk& disk);
void remove_entry(uint32_t id);

// The lowest letter of a drive mask ('A' + the lowest set bit), 0 for none.
char first_letter(uint32_t letters);

}  // namespace stvattach
