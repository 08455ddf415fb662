// rescue_fixture.h --- rescue files in temporary folders, a scripted user, a diskette drive A:
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "builder/boot_files.h"
#include "builder/rescue_ui.h"
#include "host/win32_dir.h"
#include "library/fxwstring.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace rescuetest {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The first `n` bytes of a file.
inline std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}
inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// Bytes that differ from offset to offset, so misplaced data shows.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}
inline FXWString Windows(const std::string& host) { return FXWString::fromUtf8("Z:" + host); }

// Everything the build asked of the user, one line each ("ask 728 A:\",
// "report error 438 kernel.dat", "status 1105", ...). Questions take the
// next scripted answer (OK when none is left); `on_report` runs after a report
// is recorded, so a test can act as the user (change the diskette).
class ScriptedUi : public rescue_ui {
 public:
  std::vector<std::string> log;
  std::deque<bool> answers;
  std::function<void(uint32_t message, const std::string& argument)> on_report;
  std::function<void(const std::string& line)> on_event;
  uint64_t progress = 0;
  uint64_t progress_total = 0;

  void report(box_kind kind, uint32_t message, const FXWString& argument) override {
    Add(std::string("report ") + (kind == box_kind::error ? "error " : "info ") + std::to_string(message) +
        Arg(argument));
    if (on_report) on_report(message, argument.toUtf8());
  }
  bool ask(uint32_t message, const FXWString& argument) override {
    Add("ask " + std::to_string(message) + Arg(argument));
    if (answers.empty()) return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void open_status(uint32_t message) override { Add("status " + std::to_string(message)); }
  void close_status() override { Add("close status"); }
  void open_progress(uint64_t total) override {
    progress_total = total;
    Add("progress");
  }
  void set_copying(const FXWString& name) override { Add("copying " + name.toUtf8()); }
  void advance(uint64_t bytes) override { progress += bytes; }
  void focus_progress() override {}
  void close_progress() override { Add("close progress"); }
  void wait_cursor() override {}
  void offer_format(const FXWString& drive) override { Add("offer format" + Arg(drive)); }

  // The lines that are questions or reports, in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("ask ", 0) == 0 || l.rfind("report ", 0) == 0) out.push_back(l);
    return out;
  }

 private:
  static std::string Arg(const FXWString& a) { return a.isEmpty() ? "" : " " + a.toUtf8(); }
  void Add(const std::string& line) {
    log.push_back(line);
    if (on_event) on_event(line);
  }
};

// The loose rescue files (kestrow.sys, kernel.dat, ramdisk.dat) in one folder
// and the archive members in another; the builds read them from there while
// the object lives.
class RescueFiles {
 public:
  RescueFiles() {
    std::filesystem::create_directory(loose());
    std::filesystem::create_directory(archive());
    Put("kestrow.sys", Slurp(STV_KESTROW_STUB));
    Put("kernel.dat", Pattern(40000, 6));
    Put("ramdisk.dat", Pattern(30000, 7));
    std::filesystem::copy_file(std::string(STV_SOURCE_ROOT) + "/resources/kestrow.cfg", archive() + "/kestrow.cfg");
    std::filesystem::copy_file(std::string(STV_SOURCE_ROOT) + "/resources/cdboot.cfg", archive() + "/cdboot.cfg");
    PutMember("ramdisk.exe", Pattern(700, 4));
    PutMember("splash.run", Pattern(1300, 5));
    PutMember("cdboot.sys", Slurp(STV_CDBOOT_STUB));
    folder_ = Windows(loose());
    members_ = Windows(archive());
    rescueFolder = &OpenFolder;
    rescueArchiveMember = &OpenMember;
  }
  ~RescueFiles() {
    rescueFolder = saved_folder_;
    rescueArchiveMember = saved_member_;
  }

  std::string loose() const { return dir_.file("loose"); }
  std::string archive() const { return dir_.file("archive"); }
  void Put(const std::string& name, const std::string& bytes) const { Spit(loose() + "/" + name, bytes); }
  void PutMember(const std::string& name, const std::string& bytes) const { Spit(archive() + "/" + name, bytes); }
  std::string Get(const std::string& name) const {
    std::string l = loose() + "/" + name;
    return std::filesystem::exists(l) ? Slurp(l) : Slurp(archive() + "/" + name);
  }

 private:
  static rio_dir* OpenFolder() { return get_current_dir()->open_dir(folder_.text()); }
  static i_file* OpenMember(const char16_t* name) {
    std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(members_.text()));
    return dir ? dir->open_read(name) : nullptr;
  }

  stvtest::TempDir dir_;
  rio_dir* (*saved_folder_)() = rescueFolder;
  i_file* (*saved_member_)(const char16_t*) = rescueArchiveMember;
  static inline FXWString folder_;
  static inline FXWString members_;
};

// Drive A: as a removable drive: its files go to a folder, its raw volume is
// a 1.44 MB diskette image made by mkfs.fat. Options (quota, notready,
// readonly) can change at any time; the diskette's files and the image can be
// "swapped" for the next diskette.
class DisketteDrive {
 public:
  static constexpr uint64_t kDisketteBytes = 1457664;  // what 1.44 MB FAT12 holds for files

  DisketteDrive() {
    std::filesystem::create_directory(folder());
    MakeImage();
    Set("");
  }
  ~DisketteDrive() { unsetenv("STAVEMARK_DRIVES"); }

  std::string folder() const { return dir_.file("a"); }
  std::string image() const { return dir_.file("a.img"); }
  void MakeImage(const std::string& label = "RESCUE") const {
    std::filesystem::remove(image());
    stvtest::run_checked({"mkfs.fat", "-C", "-n", label, image(), "1440"});
  }
  // Options after the folder and kind, e.g. "quota=1457664" or "notready".
  void Set(const std::string& options) {
    options_ = options;
    std::string entry = "A=" + folder() + ",removable";
    if (!options.empty()) entry += "," + options;
    entry += ",device=" + image();
    setenv("STAVEMARK_DRIVES", entry.c_str(), 1);
  }
  const std::string& options() const { return options_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string File(const std::string& name) const { return Slurp(folder() + "/" + name); }
  std::string BootSector() const { return Slurp(image()).substr(0, 512); }

 private:
  stvtest::TempDir dir_;
  std::string options_;
};

}  // namespace rescuetest
