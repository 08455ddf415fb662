// Keeps STAVEMARK_DISKS listing the disk images that fixtures make.
#pragma once

#include <string>
#include <vector>

namespace stvtest {

// Appends path to STAVEMARK_DISKS (':'-separated) unless already there, so that
// the disk stand-in serves it. Every image made by make_image is listed.
void list_disk(const std::string& path);

// Removes from STAVEMARK_DISKS every entry inside folder (TempDir does this).
void forget_disks_under(const std::string& folder);

// Sets STAVEMARK_DISKS to exactly these paths (empty list: an empty value).
void set_disks(const std::vector<std::string>& paths);

// The current entries of STAVEMARK_DISKS.
std::vector<std::string> listed_disks();

}  // namespace stvtest
