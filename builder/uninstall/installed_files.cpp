// installed_files.cpp --- the installed-files table per Windows version
#include "builder/uninstall/installed_files.h"

#include <cstring>
#include <string>

#include "builder/uninstall/ansi_text.h"
#include "builder/uninstall/file_operations.h"
#include "host/restart.h"
#include "library/message_catalog.h"
#include "library/message_format.h"

// Builds the list of files, shortcuts and web links that an installation places, as one row set
// for Windows 9x, one for NT 4.0 and one for later NT versions. A row set is written from the top
// through a small cursor and closed by an empty name. The running system's set goes into the
// shared table, which has to be filled before a reader walks it. The lookup by file name leaves
// that table alone and tries the name against all three sets in rows of its own.
setup_file_image installed_files_table[kInstalledFilesRows];

namespace {

constexpr uint32_t kProductTitle = 1023;
constexpr uint32_t kGuideAddress = 1118;
constexpr uint32_t kSiteAddress = 1466;
constexpr uint32_t kSalesAddress = 1467;

using namespace installed_flags;

// The catalogue text is a pattern: the product title goes in as its first argument and an empty
// string as its second.
FXWString with_title(uint32_t id) {
  FXWString result;
  formatMessage2(result, FXWString(messageText(id)), FXFormattable(FXWString(messageText(kProductTitle))),
                 FXFormattable(FXWString()));
  return result;
}

void copy_bytes(char (&field)[260], const char* text) {
  // strncpy adds no terminator when the text takes all 259 bytes, so the last byte is set by hand.
  // It also zeroes the rest of a shorter text's field, so a refilled row keeps nothing of a longer
  // earlier name.
  std::strncpy(field, text, sizeof field - 1);
  field[sizeof field - 1] = 0;
}

struct filler {
  setup_file_image* rows;
  int row = 0;
  void add(const char* name, uint32_t flags, const FXWString& title = FXWString(),
           const FXWString& description = FXWString(), const char* icon = "", const char* arguments = "") {
    // The rows passed in must have room for each add, end row included: the longest set, Windows
    // 9x, takes 29 of the 64.
    setup_file_image& r = rows[row++];
    copy_bytes(r.name, name);
    r.flags = flags;
    r.title = title;
    r.description = description;
    copy_bytes(r.icon, icon);
    copy_bytes(r.arguments, arguments);
  }
  // A web address from the catalogue (an address longer than a row holds is
  // left empty rather than cut).
  void add_link(uint32_t address, uint32_t flags, const FXWString& title, const FXWString& description) {
    std::string bytes;
    to_ansi(FXWString(messageText(address)), sizeof installed_files_table[0].name, &bytes);
    add(bytes.c_str(), flags, title, description);
  }
};

// The rows of an installation on Windows 9x (`nine`), NT 4.0 (`nt4`) or a
// later NT version.
void fill(setup_file_image* rows, bool nine, bool nt4) {
  filler f{rows};
  const FXWString product(messageText(kProductTitle));
  f.add_link(kGuideAddress, kGuideAndSales, with_title(1258), with_title(290));
  f.add("readme.txt", kReadMe, FXWString(messageText(1259)), FXWString(messageText(291)));
  f.add("uninstall.ico", kProgramFiles);
  f.add_link(kSiteAddress, kMakerSite, FXWString(messageText(1262)), FXWString(messageText(294)));
  f.add_link(kSalesAddress, kGuideAndSales, with_title(1261), with_title(293));
  f.add("stvkit.exe", kBuilderShortcut, FXWString(messageText(1255)), with_title(287));
  f.add("stvkit.exe", kUninstallShortcut, with_title(1260), with_title(292), "uninstall.ico", "-uninstall");
  f.add("stvmark.exe", kProgramShortcut, product, FXWString(messageText(288)));
  f.add("stvmark.exe", kDesktopShortcut, product, FXWString(messageText(288)));
  f.add("fryzo.dll", kSnapshotLibrary);
  if (nine) {
    for (const char* name : {"fryzomgr_9x.inf", "fryzomgr_9xdel.inf", "fryzoaux.vxd", "fryzomgr.vxd",
                             "stvattach_9x.inf", "stvattach_9xdel.inf", "svxdrv.vxd"})
      f.add(name, kProgramFiles);
    f.add("instlib9x.dll", kSetupLibraries);
    f.add("instlib16.dll", kSetupLibraries);
    // These three rows carry two names: the .dat name and, in the comment, the installed one, such
    // as wnaspi46.dl_ for wnaspi46.dat. installed_by_setup accepts both.
    f.add("apix46.dat", kAspiFiles, FXWString(), FXWString(u"apix46.vx_"));
    f.add("aspiinst.dat", kAspiFiles, FXWString(), FXWString(u"aspiinst.exe"));
    f.add("wnaspi46.dat", kAspiFiles, FXWString(), FXWString(u"wnaspi46.dl_"));
  } else {
    f.add(nt4 ? "fryzomgr_nt.inf" : "fryzomgr_2k.inf", kProgramFiles);
    f.add(nt4 ? "fryzomgr_nt.sys" : "fryzomgr_2k.sys", kProgramFiles);
    f.add(nt4 ? "stvattach_nt.inf" : "stvattach_2k.inf", kProgramFiles);
    f.add(nt4 ? "svxdrv_nt4.sys" : "svxdrv_2k.sys", kProgramFiles);
    f.add("fryzomgr_nt2kdel.inf", kProgramFiles);
    f.add("stvattach_nt2kdel.inf", kProgramFiles);
    f.add("instlibnt.dll", kSetupLibraries);
    f.add("wnaspi32.dll", kRecorderFiles);
  }
  for (const char* name : {"cdrecord.exe", "readcd.exe", "cygwin1.dll"}) f.add(name, kRecorderFiles);
  for (const char* name : {"stvshell.dll", "stvattach.dll", "pellow.vkz"}) f.add(name, kProgramFiles);
  // Has to come last, since readers stop here. It also hides leftovers when a shorter set is
  // written over a longer one, as the 25 NT rows over the 29 of Windows 9x.
  f.add("", kProgramFiles);
}

}  // namespace

void init_installed_files_table() { fill(installed_files_table, is_win9x(), isWindowsNT4()); }

bool installed_by_setup(const std::string& name) {
  if (name.empty()) return false;
  // Any Windows version's rows: the installation may be older than the
  // Windows it now runs on.
  static setup_file_image rows[kInstalledFilesRows];
  // Variant 0 is Windows 9x, 1 is NT 4.0 and 2 a later NT. The static rows are refilled on each
  // pass, so calls must not overlap.
  for (int variant = 0; variant < 3; ++variant) {
    fill(rows, variant == 0, variant == 1);
    for (const setup_file_image& r : rows) {
      if (r.name[0] == 0) break;
      if (r.flags & (kMakerSite | kGuideAndSales)) continue;  // web links, no files
      // Compared byte for byte: "Readme.txt" does not match the row "readme.txt".
      if (name == r.name) return true;
      // The ASPI files are installed under the name their comment holds.
      if ((r.flags & kAspiFiles) && FXWString::fromUtf8(name) == r.description) return true;
    }
  }
  return false;
}
