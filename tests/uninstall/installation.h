// installation.h --- a stand-in installation of the product, as its setup program leaves it
//
// Made for the Windows profile of the test (STAVEMARK_WINDOWS): the uninstall
// key with both folders; the CDRecord, Fryzo and (Windows 9x) Fryzomgr
// registrations, with or without another product of the maker; the kept
// backup-tool path under HKEY_CURRENT_USER; the per-hardware-id key; the
// device classes' "UpperFilters" lists; the program folder, the working
// folder beside it with its inf files and "~Temp", the recorder folder, the
// shared files in the system folder and the desktop shortcut
// "Korvane Stavemark.lnk" (plain space) beside one of the user's own.
#pragma once

#include <string>
#include <vector>

#include "library/fxwstring.h"
#include "platform/win32/registry.h"

namespace uninstalltest {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Stavemark";
constexpr const char* kProductKey = "Software\\Korvane\\Stavemark";
constexpr const char* kSettingsKey = "Software\\Korvane\\Stavemark\\Settings";
constexpr const char* kCdRecordKey = "Software\\Korvane\\CDRecord";
constexpr const char* kFryzoKey = "Software\\Korvane\\Fryzo";
constexpr const char* kFryzomgrKey = "Software\\Korvane\\Fryzomgr";
constexpr const char* kBackupKey = "SOFTWARE\\Korvane\\Stavemark\\System";
constexpr const char* kExplorerBackupKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\BackupPath";
constexpr const char* kPerHardwareIdKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\PerHwIdStorage\\KorvVBus#BACKUPHDD";
constexpr const char* kVolumeClass =
    "System\\CurrentControlSet\\Control\\Class\\{71a27cdd-812a-11d0-bec7-08002be2092f}";
constexpr const char* kDiskClass =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}";
constexpr const char* kStateKey = "Software\\Stavemark";

// Host files and folders.
void Spit(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Every file and folder below `root` with the files' contents, one line each.
std::string Tree(const std::string& root);
// Windows form of a host path.
std::string Win(const std::string& host);

// The registry of the stand-in.
bool KeyExists(HKEY root, const std::string& key);
bool ValueExists(HKEY root, const std::string& key, const std::string& name);
std::string ReadString(HKEY root, const std::string& key, const std::string& name);
// The value's bytes as stored through the ANSI calls ("" when missing).
std::string ReadBytes(HKEY root, const std::string& key, const std::string& name, DWORD* type = nullptr);
void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text,
               DWORD type = REG_SZ);
void SetBytes(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::string& bytes);
// The hive files, byte for byte.
std::string Hives();

// The world of one test: a fresh registry and Windows folder in the
// process's STAVEMARK_HOME (kept across tests: the stand-in reads it once),
// a fresh folder for the product, no recorded calls.
class Installation {
 public:
  struct Options {
    bool otherProduct = false;      // another product of the maker shares the components
    bool settingsSubkey = false;    // the Settings key holds a key of its own
  };
  Installation(const std::string& root, Options options);

  bool nine() const;
  std::string root;       // holds "keep.txt", so the walk up stops here
  std::string program;    // root/Korvane/Stavemark
  std::string working;    // root/Korvane/Work
  std::string temporary;  // working/~Temp
  std::string recorder;   // root/Korvane/CDRecord
  std::string system;     // the Windows system folder
  std::string desktop;
  std::string windows;
  std::string backupTool;  // an existing program in the Windows folder
  // The inf paths handed to the setup library (8.3 on Windows 9x).
  std::string snapshotInf() const;
  std::string mountInf() const;
  // The setup libraries in the system folder.
  std::vector<std::string> setupLibraries() const;
};

// Loads the builder's catalogue as the program's, once (its texts name the
// product's keys).
void LoadBuilderCatalogue();

// The lines UninstallDriver recorded, in order.
std::vector<std::string> UninstallDriverCalls();

// A child process that holds `path` open: sharing reads (a running
// program's file) or sharing nothing (`exclusive`). Killed on destruction.
class HeldFile {
 public:
  HeldFile(const std::string& path, bool exclusive);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int pid_ = -1;
};

}  // namespace uninstalltest
