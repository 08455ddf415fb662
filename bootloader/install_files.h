// install_files.h --- the installer's files through the host file layer
#pragma once

#include <cstdint>
#include <string>

// The path's drive root: its first character and ":\".
std::u16string drive_root(const std::u16string& path);

// Copies in pieces of 10,000 bytes; open_file_exception, read_file_exception
// or write_file_exception with the Win32 code of the failure.
void copy_file_chunked(const std::u16string& source, const std::u16string& target);

// Writes a new file of `size` bytes and, when asked, answers its first FAT
// cluster (from its 8.3 path); otherwise 0. A short write counts as a full disk.
uint32_t first_cluster(const std::u16string& path, const void* buffer, uint32_t size, bool want_cluster);

void write_text_file(const std::u16string& path, const std::string& text);

// Whether both name the same directory (false when either cannot be opened).
bool same_directory(const std::u16string& a, const std::u16string& b);
