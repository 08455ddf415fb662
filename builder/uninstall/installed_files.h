// installed_files.h --- the files, shortcuts and web links an installation places
//
// The uninstaller acts on the main program's desktop shortcut (flag
// kDesktopShortcut); the other rows are the product's installation list,
// which also says what a product folder may lose (installed_by_setup).
#pragma once

#include <cstdint>
#include <string>

#include "library/fxwstring.h"

struct setup_file_image {
  char name[260];          // file name, or a web address for link rows; empty ends the table
  uint32_t flags;          // group bits below
  FXWString title;         // shortcut title
  FXWString description;   // shortcut comment; for kAspiFiles the installed name
  char icon[260];          // icon file of the shortcut, or empty
  char arguments[260];     // arguments of the shortcut, or empty
};

namespace installed_flags {
constexpr uint32_t kProgramFiles = 0x1;
constexpr uint32_t kMakerSite = 0x2;
constexpr uint32_t kGuideAndSales = 0x8;
constexpr uint32_t kBuilderShortcut = 0x20;
constexpr uint32_t kReadMe = 0x80;
constexpr uint32_t kUninstallShortcut = 0x100;
constexpr uint32_t kSnapshotLibrary = 0x200;
constexpr uint32_t kDesktopShortcut = 0x800;
constexpr uint32_t kProgramShortcut = 0x1000;
constexpr uint32_t kRecorderFiles = 0x8000;
constexpr uint32_t kAspiFiles = 0x20000;
constexpr uint32_t kSetupLibraries = 0x40000;
}  // namespace installed_flags

constexpr int kInstalledFilesRows = 64;
// Lives for the program's lifetime; readers stop at the first empty name.
extern setup_file_image installed_files_table[kInstalledFilesRows];

// Fills the table from row 0 for the running Windows version, then an end row
// (empty name, flags 0x1).
void init_installed_files_table();

// Whether an installation of the product (on any Windows version) places a
// file of this name: what the uninstaller may delete from a product folder.
bool installed_by_setup(const std::string& name);
