// Restoring from an archive in stvmark under a private Xvfb, driven with
// xdotool as a user would. The archives are written by the engine in the
// test set-up (a FAT16 + NTFS disk and an ext3 + FAT16 one, split at 1 MiB,
// with a password) into a folder that the disk stand-in's settings file
// places on D:, a partition of a listed disk; the destinations are sfdisk
// images, one of them behind a loop device whose partitions another program
// holds.
#include <fx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "backup/archive/builder.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "platform/win32/registry.h"
#include "tests/app/support/program_driver.h"
#include "tests/app/support/x_selection.h"
#include "tests/edit/edit_fixture.h"
#include "tests/fryzo/host_fixtures.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/run.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using stvtest::FsKind;

constexpr uint64_t kSourceBytes = 16 << 20;
constexpr char kFinishTitle[] = "^Korvane.*Stavemark Completed Image Restoration$";

const stvtest::Tree kFatFiles = {
    stvtest::File("A.TXT", "alpha"),
    stvtest::File("DIR/NOISE.BIN", edittest::pattern(900, 3)),
    // Incompressible: the archive takes several volumes of 1 MiB.
    stvtest::File("BIG.BIN", edittest::pattern(6000, 9)),
    stvtest::File("Long name of a restored file.txt", std::string(6000, 'l')),
};
const stvtest::Tree kNtfsFiles = {
    stvtest::File("docs/readme.txt", std::string(9000, 'r')),
};

bool next(const Window& w) { return nextPage(w); }
bool back(const Window& w) { return previousPage(w); }

// Next pressed where the page refuses with an error box: whether the box
// came (shot and closed with OK) and the page stayed.
bool refusedWithError(const Window& w, const std::string& name);

// Types `text` into the first field of column x of the window, replacing
// what it holds.
void typeInto(const Window& w, int x, const std::string& text) {
  clickWhiteArea(w, x, 8);
  keys(w, "ctrl+a BackSpace");
  stvtest::start_x_display();
  stvtest::run({"xdotool", "type", "--delay", "5", text});
}

// From the welcome page to the restore branch's archive page, with `name`
// typed into its field and taken.
bool toArchiveNamed(const Window& wizard, const std::string& name) {
  if (!next(wizard)) return false;
  keys(wizard, "alt+r");
  if (!next(wizard)) return false;
  typeInto(wizard, 300, name);
  keys(wizard, "Return");
  return settle(wizard);
}

// The error box that came, closed with OK once shot; false when none came.
bool errorShown(const std::string& name) {
  Window box = findWindow("^Error$");
  if (box.id == 0) return false;
  shot(name, box);
  keys(box, "Return");
  return windowGone("^Error$");
}

bool refusedWithError(const Window& w, const std::string& name) {
  const unsigned long page = stvtest::wizard_page(w.id);
  return pressButton(w, kNextX, name) && errorShown(name) && settle(w) && stvtest::wizard_page(w.id) == page;
}

// The size page's field whose label has `hotkey` (alt+f, alt+p, alt+a), as
// it shows its text: selected whole, read back from the selection.
std::string fieldText(const Window& w, const std::string& hotkey) {
  keys(w, hotkey + " End shift+Home");
  std::string text;
  waitFor([&] { return !(text = stvtest::primary_selection()).empty(); }, 200);
  return text;
}

// Types `text` into the field of `hotkey` in place of what it holds, and
// leaves the field so that the value is taken.
void typeSize(const Window& w, const std::string& hotkey, const std::string& text) {
  keys(w, hotkey + " End shift+Home");
  stvtest::run({"xdotool", "type", "--delay", "5", text});
  keys(w, "Tab");
  settle(w);
}

// The bytes a size text names ("1.46 GB", "1,500 MB", "512 bytes"): its
// number times its unit; -1 when the text names no unit.
double sizeOf(const std::string& text) {
  std::string number;
  size_t i = 0;
  for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == ','); ++i)
    if (text[i] != ',') number += text[i];
  const std::string unit = text.substr(text.find_first_not_of(' ', i) == std::string::npos ? text.size() : text.find_first_not_of(' ', i));
  static const std::pair<const char*, double> kUnits[] = {
      {"TB", 1099511627776.0}, {"GB", 1073741824.0}, {"MB", 1048576.0}, {"KB", 1024.0}, {"byte", 1.0}};
  if (number.empty()) return -1;
  for (const auto& [name, factor] : kUnits)
    if (unit.rfind(name, 0) == 0) return std::stod(number) * factor;
  return -1;
}

// Where the size page draws the partition: the first pixel of its colour
// bar (yellow, primary), and the column where the hatched free space right
// of the partition starts on that bar's middle row (-1 when none shows).
struct SizerBox {
  int barX = -1, barY = -1, freeX = -1;
};
SizerBox sizerBox(const Window& w) {
  constexpr int kWidth = 600, kHeight = 400;
  const std::vector<unsigned long> pixels = stvtest::screen_pixels(w.x, w.y, kWidth, kHeight);
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
  SizerBox box;
  for (int y = 70; y < kHeight && box.barY < 0; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned long p = at(x, y);
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60) {
        box.barX = x;
        box.barY = y;
        break;
      }
    }
  }
  if (box.barY < 0) return box;
  // The hatching alternates two colours pixel by pixel; nothing in the box does for long.
  const int row = box.barY + 5;
  for (int x = box.barX + 12; x + 12 < kWidth; ++x) {
    bool hatched = at(x, row) != at(x + 1, row);
    for (int k = 0; k < 10 && hatched; ++k) hatched = at(x + k, row) == at(x + k + 2, row);
    if (hatched) {
      box.freeX = x;
      break;
    }
  }
  return box;
}

// The size page above its fields: its text, the partition box and the
// limits, as the screen shows them once it is quiet.
std::vector<unsigned long> sizePagePicture(const Window& w) {
  constexpr int kTop = 70, kWidth = 600;
  const int fields = whiteArea(w, 510);
  if (fields <= kTop) return {};
  return stvtest::settled_pixels(w.id, w.x, w.y + kTop, kWidth, fields - kTop);
}

// Drags with the left button from (x, y) of the window by dx, in steps as a
// hand would, each step handled by the program before the next.
void drag(const Window& w, int x, int y, int dx) {
  stvtest::xdotool("mousemove --sync " + std::to_string(w.x + x - 2) + " " + std::to_string(w.y + y));
  stvtest::xdotool("mousemove --sync " + std::to_string(w.x + x) + " " + std::to_string(w.y + y));
  stvtest::caught_up(w.id);
  stvtest::xdotool("mousedown 1");
  const int steps = 10;
  for (int i = 1; i <= steps; ++i) {
    stvtest::xdotool("mousemove --sync " + std::to_string(w.x + x + dx * i / steps) + " " + std::to_string(w.y + y));
    stvtest::caught_up(w.id);
  }
  stvtest::xdotool("mouseup 1");
  settle(w);
}

// Whether the window shows `text` as the program's views draw it: in the
// toolkit's normal font, its fore colour on its back colour. The text is drawn
// here with the same toolkit and fonts and looked for pixel by pixel.
bool shows(const Window& w, const std::string& text) {
  static FX::FXApp* app = [] {
    auto* a = new FX::FXApp("restore-window-test", "Stavemark");
    static int argc = 1;
    static char name[] = "restore_window_test";
    static char* argv[] = {name, nullptr};
    a->init(argc, argv);
    a->create();
    return a;
  }();
  FX::FXFont* font = app->getNormalFont();
  const int width = font->getTextWidth(text.c_str(), static_cast<FX::FXint>(text.size()));
  const int height = font->getFontHeight();
  FX::FXImage image(app, nullptr, FX::IMAGE_KEEP, width, height);
  image.create();
  {
    FX::FXDCWindow dc(&image);
    dc.setForeground(app->getBackColor());
    dc.fillRectangle(0, 0, width, height);
    dc.setForeground(app->getForeColor());
    dc.setFont(font);
    dc.drawText(0, font->getFontAscent(), text.c_str(), static_cast<FX::FXuint>(text.size()));
  }
  image.restore();
  std::vector<unsigned long> drawn(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < drawn.size(); ++i) {
    const FX::FXColor c = image.getData()[i];
    drawn[i] = (static_cast<unsigned long>(FXREDVAL(c)) << 16) | (FXGREENVAL(c) << 8) | FXBLUEVAL(c);
  }
  constexpr int kWidth = 600, kHeight = 400;
  const std::vector<unsigned long> screen = stvtest::screen_pixels(w.x, w.y, kWidth, kHeight);
  for (int y = 0; y + height <= kHeight; ++y) {
    for (int x = 0; x + width <= kWidth; ++x) {
      bool same = true;
      for (int ty = 0; ty < height && same; ++ty)
        same = std::equal(drawn.begin() + ty * width, drawn.begin() + (ty + 1) * width,
                          screen.begin() + (y + ty) * kWidth + x);
      if (same) return true;
    }
  }
  return false;
}

// The Windows form of a host path: the stand-in's Z: is the host's root.
std::string windowsPath(const std::string& host) {
  std::string p = "Z:" + host;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

class RestoreWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pages and answers below are an NT computer's: on 9x the stand-in
    // gives the disks' FAT partitions the running system's letters.
    flavour_.emplace("nt");
    stvtest::start_x_display();
    // The archive browser lists every folder above the archive's: the test
    // folders go below the build's, away from a crowded /tmp.
    const char* binary = std::getenv("STV_BINARY_DIR");
    const std::string base = std::string(binary != nullptr ? binary : fs::current_path().c_str()) + "/restore-tmp";
    fs::create_directories(base);
    setenv("TMPDIR", base.c_str(), 1);
    dir_ = new stvtest::TempDir;
    // The program's disks report 255 heads of 63 sectors: so does the source.
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), kSourceBytes, {
        {.start = 63, .size = 16002, .fs = stvtest::FsSpec{.kind = FsKind::Fat16, .label = "DATA", .files = kFatFiles}},
        {.size = 10240, .fs = stvtest::FsSpec{.kind = FsKind::Ntfs, .files = kNtfsFiles}},
    }));
    fs::create_directories(dir_->path() + "/store");
    makeArchive(source_->path, "disk");
    // An ext3, and a FAT16 with a root directory larger than its kind's
    // usual one, for the ready page's lines.
    ext3Source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("ext3.img"), kSourceBytes, {
        {.start = 63, .size = 16002, .fs = stvtest::FsSpec{.kind = FsKind::Ext3, .files = kNtfsFiles}},
        {.size = 10240, .fs = stvtest::FsSpec{.kind = FsKind::Fat16, .extra_args = {"-r", "1024"}}},
    }));
    makeArchive(ext3Source_->path, "ext3");
    // A FAT32 large enough for its kind (more than 65524 clusters of 512 bytes).
    fat32Source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("fat32.img"), 48 << 20, {
        {.start = 63, .size = 81920, .fs = stvtest::FsSpec{.kind = FsKind::Fat32, .cluster_size = 512, .files = kNtfsFiles}},
    }));
    makeArchive(fat32Source_->path, "fat32");
  }
  // The whole disk of `image` imaged into the archive `name` of the store
  // folder, split at 1 MiB, with the password.
  static void makeArchive(const std::string& image, const std::string& name) {
    sessiontest::Session session({image});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->path() + "/store/" + name, 1 << 20)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    fryzo::reset_settings();
  }
  static void TearDownTestSuite() {
    delete source_;
    delete ext3Source_;
    delete fat32Source_;
    delete dir_;
    flavour_.reset();
  }

  void SetUp() override {
    home_.emplace();
    setenv("STAVEMARK_HOME", home_->path().c_str(), 1);
    store_ = edittest::makeDisk(home_->file("store.img"), kSourceBytes, {{.start = 512, .size = 24576, .type = 0x83}});
    // The archive browser opens in the archive's folder.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string folder = windowsPath(dir_->path() + "/store");
    RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
  }

  // The program over `disks` (the store disk last), its settings file
  // placing the archive's folder on D:.
  std::unique_ptr<Program> start(std::vector<std::string> disks, const std::string& extra = {}) {
    disks.push_back(store_->path);
    std::string list;
    for (const std::string& d : disks) list += (list.empty() ? "" : ":") + d;
    const std::string settings = home_->file("fryzo.txt");
    std::ofstream(settings) << "volume " << store_->path << " 512 D 0 " << dir_->path() << "/store\n" << extra;
    return std::make_unique<Program>(std::vector<std::string>{"STAVEMARK_DISKS=" + list, "STAVEMARK_FRYZO=" + settings});
  }

  // From the welcome page to page 14, the archive chosen and unlocked.
  static void toSourcePage(const Window& wizard, const std::string& archive = "disk.vkz") {
    ASSERT_TRUE(toArchiveNamed(wizard, archive));
    ASSERT_TRUE(next(wizard));
    typeInto(wizard, 390, sessiontest::kArchivePassword);
    ASSERT_TRUE(next(wizard));
  }
  // From page 14 to page 18: the partition at (x, y) of the map, by default
  // the first (the FAT16), onto the free space.
  static void partitionOntoFreeSpace(const Window& wizard, int x = 200, int y = 27) {
    clickDiskRow(wizard, x, y);
    ASSERT_TRUE(next(wizard));  // 16
    clickDiskRow(wizard, 350, 27);  // the free space
    ASSERT_TRUE(next(wizard));  // 18
  }
  // From page 14 on with the archive's disk, onto the destination disk
  // (the first row of page 16), Next pressed there.
  static void wholeDiskOntoTheDestination(const Window& wizard, const std::string& page16Shot = {}) {
    clickDiskRow(wizard, 45, 12);  // the archive's disk
    ASSERT_TRUE(next(wizard));  // 16
    if (!page16Shot.empty()) shot(page16Shot, wizard);
    clickDiskRow(wizard, 45, 12);  // the destination disk
    ASSERT_TRUE(next(wizard));
  }
  // The window closed before Proceed and the question answered Yes: the program ends well.
  static void quitBeforeProceed(Program& program, const Window& wizard) {
    stvtest::send_wm_delete(wizard.id);
    Window question = findWindow("^Quit$");
    ASSERT_NE(question.id, 0u);
    keys(question, "alt+y");
    EXPECT_EQ(program.waitExit(), 0) << "quitting before Proceed is no failed restore";
  }
  // Proceed on page 23, the finish dialog closed with Exit.
  static void proceed(Program& program, const Window& wizard, const std::string& name) {
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    Window finish = findWindow(kFinishTitle);
    ASSERT_NE(finish.id, 0u) << "the finish dialog reports the restore";
    shot(name, finish);
    click(finish, 555, 385);  // Exit
    EXPECT_EQ(program.waitExit(), 0);
  }

  // A restore cancelled after Proceed: until the program ends, neither the
  // finish dialog nor an error box shows, and it ends as a failed restore.
  static void endsWithoutReport(Program& program) {
    Window report;
    waitFor([&] {
      report = findWindow(kFinishTitle, false);
      if (report.id == 0) report = findWindow("^Error$", false);
      return report.id != 0 || !program.running();
    });
    if (report.id != 0) {
      shot("restore-cancel-reported", report);
      ADD_FAILURE() << "the cancelled restore was reported";
      return;
    }
    EXPECT_EQ(program.waitExit(), 1) << "a cancelled restore is no success";
  }

  // After Proceed, the question of a disk in use comes and is answered
  // Cancel, and the program ends with no report. Without the question, what
  // the restore left is looked at all the same.
  static void cancelAtTheDiskInUseQuestion(Program& program, const std::string& name) {
    Window question, finish;
    waitFor([&] {
      question = findWindow("^Warning!$", false);
      finish = findWindow(kFinishTitle, false);
      return question.id != 0 || finish.id != 0;
    });
    if (finish.id != 0) {
      shot(name + "-finish", finish);
      ADD_FAILURE() << "the restore wrote under the other program's mount and said it succeeded";
    } else if (question.id == 0) {
      ADD_FAILURE() << "no question of a disk in use";
    } else {
      shot(name + "-in-use", question);
      keys(question, "alt+c");
      EXPECT_TRUE(windowGone("^Warning!$"));
      endsWithoutReport(program);
    }
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
  static stvtest::DiskImage* ext3Source_;
  static stvtest::DiskImage* fat32Source_;
  std::optional<stvtest::TempDir> home_;
  std::optional<stvtest::DiskImage> store_;
};

stvtest::TempDir* RestoreWindows::dir_ = nullptr;
stvtest::DiskImage* RestoreWindows::source_ = nullptr;
stvtest::DiskImage* RestoreWindows::ext3Source_ = nullptr;
stvtest::DiskImage* RestoreWindows::fat32Source_ = nullptr;

TEST_F(RestoreWindows, PartitionWithResize) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  // Page 12: the archive's name in the folder the browser opened.
  ASSERT_TRUE(toArchiveNamed(wizard, "disk.vkz"));
  shot("restore-12", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-13", wizard);
  // Page 13: a wrong password is refused with 411, the right one taken.
  typeInto(wizard, 390, "wrong");
  EXPECT_TRUE(refusedWithError(wizard, "restore-411"));
  typeInto(wizard, 390, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard));
  shot("restore-14", wizard);
  // Page 14: the FAT16 partition. The archive lies on a fixed drive, so
  // page 15 is skipped and the partition is resized.
  clickDiskRow(wizard, 200, 27);
  ASSERT_TRUE(next(wizard));
  shot("restore-16", wizard);
  clickDiskRow(wizard, 350, 27);
  settle(wizard);
  shot("restore-16-marked", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-18", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-19", wizard);
  ASSERT_TRUE(next(wizard));
  // Page 20: the partition becomes 48 MB (98304 sectors of 512 bytes).
  keys(wizard, "alt+p End shift+Home");
  stvtest::run({"xdotool", "type", "--delay", "5", "48 MB"});
  keys(wizard, "Tab");
  settle(wizard);
  shot("restore-20", wizard);
  ASSERT_TRUE(next(wizard));
  // Page 21: a letter is given (the first free one, C:).
  keys(wizard, "alt+y");
  settle(wizard);
  shot("restore-21", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-22", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-23", wizard);
  const std::string before = stvtest::sfdisk_dump(dest.path);
  EXPECT_EQ(stvtest::read_table(dest.path).partitions.size(), 1u) << "nothing is written before Proceed";
  proceed(*program, wizard, "restore-finish");

  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_EQ(after.partition(1).start, 512u);
  // The size chosen, its end rounded up to the disk's cylinder (255 heads of
  // 63 sectors in the program).
  EXPECT_GE(after.partition(2).size, 98304u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_LT(after.partition(2).size, 98304u + 16065u) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// The size page over a 2 GiB destination: every size shows its unit, a typed
// unit is taken as that unit, a value outside the limits comes back as the
// limit, the drawing follows each change, and the partition's edge and the
// partition itself can be dragged. The typed 1500 MB is what sfdisk finds.
TEST_F(RestoreWindows, SizePageShowsUnitsTakesTypedUnitsAndFollowsTheMouse) {
  const stvtest::DiskImage dest =
      edittest::makeDisk(home_->file("dest.img"), uint64_t{2} << 30, {{.start = 512, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  partitionOntoFreeSpace(wizard);
  for (int page : {19, 20}) ASSERT_TRUE(next(wizard)) << "to " << page;
  shot("restore-size-20", wizard);

  // Each field names its unit, and the three add up to the free space.
  const std::string before0 = fieldText(wizard, "alt+f"), size0 = fieldText(wizard, "alt+p"),
                    after0 = fieldText(wizard, "alt+a");
  for (const std::string& text : {before0, size0, after0}) EXPECT_GE(sizeOf(text), 0) << "'" << text << "'";
  const double region = 2.0 * 1073741824 - 4608.0 * 512;
  EXPECT_NEAR(sizeOf(before0) + sizeOf(size0) + sizeOf(after0), region, 0.02 * region)
      << before0 << " + " << size0 << " + " << after0;

  // A typed unit is that unit; the drawing follows.
  typeSize(wizard, "alt+p", "1500 MB");
  const std::string size1500 = fieldText(wizard, "alt+p");
  EXPECT_NEAR(sizeOf(size1500), 1500.0 * 1048576, 16065.0 * 512 + 0.01 * 1500 * 1048576) << size1500;
  EXPECT_NEAR(sizeOf(fieldText(wizard, "alt+a")), region - sizeOf(size1500), 0.02 * region);
  const SizerBox at1500 = sizerBox(wizard);
  ASSERT_GT(at1500.freeX, 0) << "the free space after the partition is drawn";
  shot("restore-size-1500", wizard);
  typeSize(wizard, "alt+p", "700 MB");
  const std::string size700 = fieldText(wizard, "alt+p");
  EXPECT_NEAR(sizeOf(size700), 700.0 * 1048576, 16065.0 * 512 + 0.01 * 700 * 1048576) << size700;
  const SizerBox at700 = sizerBox(wizard);
  shot("restore-size-700", wizard);
  EXPECT_LT(at700.freeX, at1500.freeX - 40) << "the drawing shows the smaller partition";

  // Below the minimum and above the maximum: the field shows the limit taken.
  typeSize(wizard, "alt+p", "1 KB");
  const std::string smallest = fieldText(wizard, "alt+p");
  EXPECT_NE(smallest, "1 KB");
  EXPECT_GE(sizeOf(smallest), 1048576.0) << smallest;
  typeSize(wizard, "alt+p", "9 GB");
  const std::string largest = fieldText(wizard, "alt+p");
  EXPECT_GT(sizeOf(largest), 0.9 * region) << largest;
  EXPECT_LE(sizeOf(largest), region) << largest;

  // The partition's right edge dragged to the left makes it smaller.
  typeSize(wizard, "alt+p", "1000 MB");
  const double size1000 = sizeOf(fieldText(wizard, "alt+p"));
  const SizerBox at1000 = sizerBox(wizard);
  ASSERT_GT(at1000.freeX, 0);
  drag(wizard, at1000.freeX - 3, at1000.barY + 5, -80);
  shot("restore-size-dragged-edge", wizard);
  const double dragged = sizeOf(fieldText(wizard, "alt+p"));
  EXPECT_LT(dragged, size1000 - 100.0 * 1048576) << "the edge followed the mouse";
  EXPECT_LT(sizerBox(wizard).freeX, at1000.freeX - 40) << "the drawing followed the edge";
  // The whole partition dragged to the right leaves free space before it.
  EXPECT_EQ(sizeOf(fieldText(wizard, "alt+f")), 0.0);
  drag(wizard, (at1000.barX + sizerBox(wizard).freeX) / 2, at1000.barY + 5, 60);
  shot("restore-size-dragged-box", wizard);
  EXPECT_GT(sizeOf(fieldText(wizard, "alt+f")), 50.0 * 1048576) << "the partition moved";
  EXPECT_NEAR(sizeOf(fieldText(wizard, "alt+p")), dragged, 16065.0 * 512) << "and kept its size";

  // Back to the start of the free space at 1500 MB, and restored.
  typeSize(wizard, "alt+f", "0");
  typeSize(wizard, "alt+p", "1500 MB");
  EXPECT_EQ(sizeOf(fieldText(wizard, "alt+f")), 0.0);
  for (int page : {21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  proceed(*program, wizard, "restore-size-finish");
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  // 1500 MB is 3072000 sectors; the end goes to a cylinder's end (255 x 63).
  EXPECT_NEAR(static_cast<double>(after.partition(2).size), 3072000.0, 16065.0) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// The size page entered again with Back from the letter page shows the
// partition it showed before Next: the same box (colour bar, label, size,
// place) and the same fields, first as proposed, then after a typed size.
// The ext3 goes onto a blank disk's free space.
TEST_F(RestoreWindows, SizePageShowsTheSameBoxAfterNextAndBack) {
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), 64 << 20, {});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard, "ext3.vkz");
  partitionOntoFreeSpace(wizard);
  for (int page : {19, 20}) ASSERT_TRUE(next(wizard)) << "to " << page;
  const SizerBox proposed = sizerBox(wizard);
  for (const char* typed : {"", "30 MB"}) {
    const std::string round = *typed != 0 ? "typed" : "proposed";
    SCOPED_TRACE(round);
    if (*typed != 0) typeSize(wizard, "alt+p", typed);
    const std::vector<unsigned long> shown = sizePagePicture(wizard);
    ASSERT_FALSE(shown.empty());
    const std::string size = fieldText(wizard, "alt+p");
    const SizerBox box = sizerBox(wizard);
    ASSERT_GT(box.freeX, 0) << "the box and the free space after it are drawn";
    if (*typed != 0) {
      EXPECT_GT(box.freeX, proposed.freeX + 40) << "the box shows the typed size";
    }
    shot("restore-size-again-before-" + round, wizard);
    ASSERT_TRUE(next(wizard));  // 21
    ASSERT_TRUE(back(wizard));  // 20
    const std::vector<unsigned long> shownAgain = sizePagePicture(wizard);
    shot("restore-size-again-after-" + round, wizard);
    const SizerBox again = sizerBox(wizard);
    EXPECT_EQ(again.barX, box.barX) << "the box's colour bar where it was";
    EXPECT_EQ(again.freeX, box.freeX) << "the box as wide as it was";
    ASSERT_EQ(shownAgain.size(), shown.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != shownAgain[i];
    EXPECT_EQ(differing, 0u) << "pixels of the box and the limits that changed over Next and Back";
    EXPECT_EQ(fieldText(wizard, "alt+p"), size);
  }
  quitBeforeProceed(*program, wizard);
}

// Back from the ready page down to page 12, one page at a time: every page
// goes back, nothing reaches the destination; the same choices made again
// restore the partition.
TEST_F(RestoreWindows, BackToTheArchivePageAndOnAgain) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  const std::string before = stvtest::read_bytes(dest.path, 0, 64 << 20);
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  auto forward = [&] {
    clickDiskRow(wizard, 200, 27);  // the FAT16 partition
    ASSERT_TRUE(next(wizard));  // 16
    clickDiskRow(wizard, 350, 27);  // the free space
    for (int page : {18, 19, 20, 21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  };
  forward();
  shot("restore-back-23", wizard);
  for (int page : {22, 21, 20, 19, 18, 16, 14, 13, 12}) ASSERT_TRUE(back(wizard)) << "back to " << page;
  shot("restore-back-12", wizard);
  EXPECT_TRUE(stvtest::read_bytes(dest.path, 0, 64 << 20) == before) << "nothing was written";
  // Page 12 closed the archive: it is opened and unlocked again.
  ASSERT_TRUE(next(wizard));
  typeInto(wizard, 390, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard));
  forward();
  proceed(*program, wizard, "restore-back-finish");
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// A whole disk onto a disk of the same size that holds a partition: page 16
// offers the disk, page 17's default answer is refused with 406, deleting
// leads to page 22, and the destination ends as a copy of the source.
TEST_F(RestoreWindows, WholeDiskOntoDiskWithPartitions) {
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), kSourceBytes, {{.start = 2048, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  wholeDiskOntoTheDestination(wizard, "restore-disk-16");  // to 17
  shot("restore-disk-17", wizard);
  EXPECT_TRUE(refusedWithError(wizard, "restore-disk-406"));
  keys(wizard, "alt+y");
  ASSERT_TRUE(next(wizard));  // 22
  ASSERT_TRUE(next(wizard));  // 23
  shot("restore-disk-23", wizard);
  proceed(*program, wizard, "restore-disk-finish");
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  stvtest::expect_files(after.volume(1), FsKind::Fat16, kFatFiles);
  stvtest::expect_files(after.volume(2), FsKind::Ntfs, kNtfsFiles);
}

// Where the first choice of a two-choice page shows its label: the rows
// from above its radio's circle to above the next one's, and in them the
// rows that hold text and the rightmost column of that text.
struct ChoiceLabel {
  int circles = 0, textLines = 0, right = -1;
};
ChoiceLabel firstChoiceLabel(const Window& w) {
  constexpr int kWidth = 600, kHeight = 400, kCircleLeft = 44, kCircleRight = 62, kTextLeft = 66;
  const std::vector<unsigned long> pixels = stvtest::screen_pixels(w.x, w.y, kWidth, kHeight);
  auto dark = [&](int x, int y, int below) {
    const unsigned long p = pixels[static_cast<size_t>(y) * kWidth + x];
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < static_cast<unsigned long>(below);
  };
  // The radios' circles: marks in their column on rows where the texts
  // that start at the page's left margin have none.
  std::vector<std::pair<int, int>> circles;
  for (int y = 90; y < kHeight; ++y) {
    bool mark = false, margin = false;
    for (int x = kCircleLeft; x <= kCircleRight && !mark; ++x) mark = dark(x, y, 330);
    for (int x = 10; x < kCircleLeft - 4 && !margin; ++x) margin = dark(x, y, 330);
    mark = mark && !margin;
    if (!mark) continue;
    if (!circles.empty() && circles.back().second == y - 1) circles.back().second = y;
    else circles.push_back({y, y});
  }
  // A circle is as tall as a line of text; a stray mark of a letter is not.
  std::erase_if(circles, [](const std::pair<int, int>& band) { return band.second - band.first < 8; });
  ChoiceLabel label;
  label.circles = static_cast<int>(circles.size());
  if (circles.size() < 2) return label;
  bool inLine = false;
  for (int y = circles[0].first - 15; y < circles[1].first - 5; ++y) {
    bool text = false;
    for (int x = kTextLeft; x < kWidth; ++x) {
      if (!dark(x, y, 250)) continue;
      text = true;
      label.right = std::max(label.right, x);
    }
    if (text && !inLine) ++label.textLines;
    inLine = text;
  }
  return label;
}

// Page 17's first choice is wider than the page: its label goes on to a
// second line and ends inside the page, clear of the page's right margin.
TEST_F(RestoreWindows, NonEmptyDiskPageShowsItsFirstChoiceWhole) {
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), kSourceBytes, {{.start = 2048, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  wholeDiskOntoTheDestination(wizard);  // to 17
  shot("restore-disk-17-choices", wizard);
  const ChoiceLabel label = firstChoiceLabel(wizard);
  ASSERT_EQ(label.circles, 2);
  EXPECT_EQ(label.textLines, 2) << "the label goes on to a second line";
  // The choice group keeps 20 pixels on its right; the page's own text ends there too.
  EXPECT_LE(label.right, 600 - 20) << "the label runs into the page's margin";
  quitBeforeProceed(*program, wizard);
}

// The ready page after one partition restored and grown: its step names the
// partition's file system and its new size. Only FAT16 has a fixed root
// directory: its root-entries line shows the count going back to the usual
// 512; an ext3 step has none (the same record field holds its free i-nodes).
TEST_F(RestoreWindows, ReadyPageShowsRootEntriesOnlyForFat16) {
  struct Case {
    int sourceX, sourceY;  // the partition on page 14's map
    const char* fileSystem;
    bool rootEntries;
  };
  for (const Case& c : {Case{200, 27, "Ext3", false}, Case{430, 32, "FAT16", true}}) {
    SCOPED_TRACE(c.fileSystem);
    const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
    auto program = start({dest.path});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    toSourcePage(wizard, "ext3.vkz");
    partitionOntoFreeSpace(wizard, c.sourceX, c.sourceY);
    for (int page : {19, 20}) ASSERT_TRUE(next(wizard)) << "to " << page;
    typeSize(wizard, "alt+p", "48 MB");
    for (int page : {21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
    shot(std::string("restore-ready-") + c.fileSystem, wizard);
    EXPECT_TRUE(shows(wizard, "File system:"));
    EXPECT_TRUE(shows(wizard, c.fileSystem));
    EXPECT_TRUE(shows(wizard, "Size:"));
    EXPECT_TRUE(shows(wizard, "->")) << "the step grows the partition";
    EXPECT_EQ(shows(wizard, "Root entries:"), c.rootEntries);
    EXPECT_EQ(shows(wizard, "1024 -> 512"), c.rootEntries);
    quitBeforeProceed(*program, wizard);
  }
}

// A whole disk onto a smaller one: the destination page cannot take it,
// so Next stays put, and the page says why (the reason's words are the
// restore steps' tests; here the page shows them).
TEST_F(RestoreWindows, WholeDiskOntoASmallerDiskIsRefusedOnThePage) {
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), kSourceBytes / 2, {});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  clickDiskRow(wizard, 45, 12);  // the archive's disk
  ASSERT_TRUE(next(wizard));  // 16
  clickDiskRow(wizard, 45, 12);  // the smaller disk
  settle(wizard);
  shot("restore-disk-16-smaller", wizard);
  EXPECT_TRUE(nextStays(wizard)) << "the smaller disk cannot be chosen";
  EXPECT_EQ(findWindow("^Error$", false).id, 0u);
  quitBeforeProceed(*program, wizard);
  EXPECT_TRUE(stvtest::read_table(dest.path).partitions.empty()) << "nothing written";
}

// Two steps in one run: page 22's Yes leads to page 14 again, which shows the
// first choice as chosen; both partitions are restored.
TEST_F(RestoreWindows, TwoStepsInOneRun) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  partitionOntoFreeSpace(wizard);
  for (int page : {19, 20, 21, 22}) ASSERT_TRUE(next(wizard)) << "to " << page;
  keys(wizard, "alt+y");
  ASSERT_TRUE(next(wizard));  // 14
  shot("restore-two-14", wizard);
  clickDiskRow(wizard, 430, 32);  // the NTFS partition
  ASSERT_TRUE(next(wizard));  // 16
  shot("restore-two-16", wizard);
  clickDiskRow(wizard, 300, 27);  // the free space left by the first step
  for (int page : {18, 20, 21, 22}) ASSERT_TRUE(next(wizard)) << "to " << page;
  keys(wizard, "alt+d");  // No, no further item
  ASSERT_TRUE(next(wizard));  // 23
  shot("restore-two-23", wizard);
  proceed(*program, wizard, "restore-two-finish");
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 3u) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
  stvtest::expect_files(after.volume(3), FsKind::Ntfs, kNtfsFiles);
}

// Archives that cannot be opened: a truncated one is refused (403, or Next
// off once the preview has read it) and page 12 stays; a name that does not
// exist cannot be chosen (Next stays off).
TEST_F(RestoreWindows, ArchiveThatCannotBeOpened) {
  const std::string store = dir_->path() + "/store";
  for (const auto& e : fs::directory_iterator(store)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disk", 0) == 0) fs::copy_file(e.path(), store + "/cut" + name.substr(4), fs::copy_options::overwrite_existing);
  }
  fs::resize_file(store + "/cut.vkz", fs::file_size(store + "/cut.vkz") / 2);
  auto program = start({});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  // A name that does not exist leaves Next off: the page stays.
  ASSERT_TRUE(toArchiveNamed(wizard, "missing.vkz"));
  EXPECT_TRUE(nextStays(wizard));
  EXPECT_EQ(findWindow("^Error$", false).id, 0u);
  // The preview reads the chosen file while the user looks at it. When it has
  // found the archive damaged first, Next is already off and the preview says
  // so (44); when Next comes first, opening the archive says 403. The page
  // stays either way.
  typeInto(wizard, 300, "cut.vkz");
  keys(wizard, "Return");
  settle(wizard);
  EXPECT_TRUE(nextStays(wizard));
  if (findWindow("^Error$", false).id != 0) {
    EXPECT_TRUE(errorShown("restore-403"));
  } else {
    shot("restore-44", wizard);
  }
}

// A destination whose new table needs a restart: after the finish dialog the
// restart is offered (914), and Yes restarts Windows.
TEST_F(RestoreWindows, RestartOfferedAfterTheFinishDialog) {
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), kSourceBytes, {});
  auto program = start({dest.path}, "invalidate " + dest.path + " 3010\n");
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  wholeDiskOntoTheDestination(wizard);  // to 22: an empty disk needs no question
  ASSERT_TRUE(next(wizard));  // 23
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window finish = findWindow(kFinishTitle);
  ASSERT_NE(finish.id, 0u);
  click(finish, 555, 385);  // Exit
  Window question = findWindow("^Confirmation$");
  ASSERT_NE(question.id, 0u) << "the restart is offered";
  shot("restore-914", question);
  keys(question, "alt+y");
  EXPECT_EQ(program->waitExit(), 0);
  std::ifstream calls(home_->path() + "/restart-calls");
  std::string text((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("ExitWindowsEx"), std::string::npos) << text;
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
}

// Without a free drive letter the letter page is not shown: the size page is
// followed by the next-selection page.
TEST_F(RestoreWindows, NoFreeLetterSkipsTheLetterPage) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  auto program = start({dest.path}, "free-letters 0\n");
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  clickDiskRow(wizard, 200, 27);  // the FAT16 partition
  ASSERT_TRUE(next(wizard));  // 16
  clickDiskRow(wizard, 350, 27);    // the free space
  for (int page : {18, 19, 20, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  proceed(*program, wizard, "restore-noletter-finish");
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// The letter page with the system's drives in the drive map (C:, and D:
// holding the archive): the letter proposed is a free one, neither of them.
TEST_F(RestoreWindows, LetterPageProposesAFreeLetter) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  fs::create_directories(home_->path() + "/system");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\"), 4);
  RegCloseKey(key);
  const std::string settings = home_->file("fryzo.txt");
  std::ofstream(settings) << "volume " << store_->path << " 512 D 0 " << dir_->path() << "/store\n";
  Program program({"STAVEMARK_DISKS=" + dest.path + ":" + store_->path, "STAVEMARK_FRYZO=" + settings,
                   "STAVEMARK_DRIVES=C=" + home_->path() + "/system,fixed;D=" + dir_->path() + "/store,fixed"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  partitionOntoFreeSpace(wizard);
  for (int page : {19, 20, 21}) ASSERT_TRUE(next(wizard)) << "to " << page;
  keys(wizard, "alt+y");
  settle(wizard);
  shot("restore-letter-21", wizard);
  keys(wizard, "Tab End shift+Home");
  std::string letter;
  waitFor([&] { return !(letter = stvtest::primary_selection()).empty(); }, 200);
  EXPECT_EQ(letter, "E:");
}

// The letter page's choice carried out: an NTFS and a FAT32 partition onto a
// blank disk with Yes on the letter page (the letter the box proposes; the
// FAT32 case with only K: to Y: free), and the NTFS one with No. The ready
// page names the letter change, also after Back to the letter page and Next
// again; after Proceed a fresh session finds the partition with the letter
// (the engine's letter query, and the letter gone from the free ones).
TEST_F(RestoreWindows, LetterChosenOnTheLetterPageIsGivenByTheRestore) {
  struct Case {
    const char* name;
    const char* archive;
    int sourceX, sourceY;          // the partition on page 14's map
    std::vector<int> toLetterPage;  // the pages after 18
    bool yes;
    const char* extra;             // more settings of the disk library
  };
  const Case cases[] = {
      {"ntfs", "disk.vkz", 430, 32, {20, 21}, true, ""},
      {"fat32", "fat32.vkz", 200, 27, {19, 20, 21}, true, "free-letters 0x1FFFC00\n"},
      {"ntfs-no", "disk.vkz", 430, 32, {20, 21}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), 64 << 20, {});
    auto program = start({dest.path}, c.extra);
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    toSourcePage(wizard, c.archive);
    partitionOntoFreeSpace(wizard, c.sourceX, c.sourceY);
    for (int page : c.toLetterPage) ASSERT_TRUE(next(wizard)) << "to " << page;
    // The letter the box proposes, read while Yes lets the box be used.
    keys(wizard, "alt+y");
    keys(wizard, "Tab End shift+Home");
    std::string letter;
    waitFor([&] { return !(letter = stvtest::primary_selection()).empty(); }, 200);
    ASSERT_EQ(letter.size(), 2u) << "'" << letter << "'";
    if (*c.extra != 0) {
      EXPECT_EQ(letter, "K:") << "the first free letter";
    }
    if (!c.yes) keys(wizard, "alt+d");
    settle(wizard);
    shot(std::string("restore-letter-") + c.name + "-21", wizard);
    const std::string change = "- -> " + letter;
    for (const char* round : {"first", "after Back"}) {
      SCOPED_TRACE(round);
      for (int page : {22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
      shot(std::string("restore-letter-") + c.name + "-23-" + (round[0] == 'f' ? "first" : "again"), wizard);
      EXPECT_TRUE(shows(wizard, "Drive letter:"));
      EXPECT_EQ(shows(wizard, change), c.yes) << change;
      if (round[0] == 'f') {
        for (int page : {22, 21}) ASSERT_TRUE(back(wizard)) << "back to " << page;
      }
    }
    proceed(*program, wizard, std::string("restore-letter-") + c.name + "-finish");
    ASSERT_EQ(stvtest::read_table(dest.path).partitions.size(), 1u) << stvtest::sfdisk_dump(dest.path);
    // A fresh session over the destination, as the next start of a program sees it.
    setenv("STAVEMARK_FRYZO", home_->file("fryzo.txt").c_str(), 1);
    {
      sessiontest::Session session({dest.path});
      ASSERT_EQ(sessiontest::selectPartition(1), 0u);
      const uint8_t given = static_cast<uint8_t>(engineQuery(39));
      const bool free = (engineQuery(160) >> (letter[0] - 'C')) & 1;
      if (c.yes) {
        EXPECT_EQ(given, static_cast<uint8_t>(letter[0]));
        // A fixed set of free letters stays as it is set.
        if (*c.extra == 0) {
          EXPECT_FALSE(free) << letter << " is taken";
        }
      } else {
        EXPECT_FALSE(given >= 'C' && given <= 'Z') << "no letter, not " << given;
        EXPECT_TRUE(free) << letter << " stays free";
      }
    }
    unsetenv("STAVEMARK_FRYZO");
    fryzo::reset_settings();
  }
}

// A middle volume gone before Proceed: the commit asks for it, and Cancel
// ends the restore with neither an error box nor the finish dialog; the
// destination's own partition is untouched.
TEST_F(RestoreWindows, MissingVolumeCancelled) {
  const std::string store = dir_->path() + "/store";
  std::vector<std::string> volumes;
  for (const auto& e : fs::directory_iterator(store)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disk", 0) != 0) continue;
    fs::copy_file(e.path(), store + "/gone" + name.substr(4), fs::copy_options::overwrite_existing);
    volumes.push_back(store + "/gone" + name.substr(4));
  }
  ASSERT_GE(volumes.size(), 3u) << "split into several volumes";
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {
      {.start = 512, .size = 4096, .fs = stvtest::FsSpec{.kind = FsKind::Fat12, .files = {stvtest::File("KEEP.TXT", "kept")}}}});
  const std::string kept = stvtest::read_bytes(dest.path, 512 * 512, 4096 * 512);
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveNamed(wizard, "gone.vkz"));
  ASSERT_TRUE(next(wizard));
  typeInto(wizard, 390, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard));
  clickDiskRow(wizard, 200, 27);  // the FAT16 partition
  ASSERT_TRUE(next(wizard));  // 16
  clickDiskRow(wizard, 350, 27);    // the free space
  for (int page : {18, 19, 20, 21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  // The reader may hold the volume open: emptying it takes it away as
  // surely as removing it would.
  fs::resize_file(store + "/gone2.vkz", 0);
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window question = findWindow("^Error$");
  ASSERT_NE(question.id, 0u) << "the missing volume is asked for";
  shot("restore-volume-question", question);
  keys(question, "Escape");
  ASSERT_TRUE(windowGone("^Error$"));
  endsWithoutReport(*program);
  EXPECT_TRUE(stvtest::read_bytes(dest.path, 512 * 512, 4096 * 512) == kept);
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  stvtest::expect_files(after.volume(1), FsKind::Fat12, {stvtest::File("KEEP.TXT", "kept")});
}

// A partition node the kernel still shows over the free space restored into
// (the table lost it while the partition beside was mounted), mounted
// read-write by another program for the whole run: after Proceed the restore
// asks the question of a disk in use before it writes there, and Cancel ends
// it with no report. Once the other program lets go, its file system is
// whole, and the mounted neighbour has kept every byte.
TEST_F(RestoreWindows, StaleNodeInUseIsAskedAboutAndCancelled) {
  const stvtest::Tree old = {stvtest::File("old.txt", "old")};
  // Partition 2 lost, the free space after partition 1 is all of it: room
  // for the archive's FAT16 on whole cylinders of 255 x 63 sectors.
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), 32 << 20, {
      {.start = 2048, .size = 4096, .fs = stvtest::FsSpec{.kind = FsKind::Ext2}},
      {.start = 6144, .fs = stvtest::FsSpec{.kind = FsKind::Ext3, .files = old}}});
  const stvtest::Partition& first = dest.partition(1);
  fryzo_test::Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const std::string node = loop.partition(2);
  fryzo_test::MountedElsewhere neighbour(loop.partition(1), home_->file("neighbour"));
  fryzo_test::lose_from_the_table(loop, 2);
  const std::string firstBytes = stvtest::read_bytes(dest.path, first.start * 512, first.size * 512);
  std::optional<fryzo_test::MountedElsewhere> holder(std::in_place, node, home_->file("holder"), true);
  {
    auto program = start({loop.device()});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    toSourcePage(wizard);
    partitionOntoFreeSpace(wizard);
    for (int page : {19, 20, 21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    cancelAtTheDiskInUseQuestion(*program, "restore-stale-node");
  }
  holder.reset();
  ASSERT_TRUE(fryzo_test::unmounted_everywhere(node)) << "the other program let go";
  EXPECT_TRUE(stvtest::read_bytes(dest.path, first.start * 512, first.size * 512) == firstBytes)
      << "the mounted neighbour was written";
  stvtest::expect_files(dest.volume(2), FsKind::Ext3, old);
}

// A whole disk restored onto a loop disk whose table lost partition 2 while
// the kernel still shows it, mounted read-write by another program for the
// whole run: after Proceed the restore asks the question of a disk in use
// before it writes anything, and Cancel ends it with no report. The disk is
// as it was, table included, and once the other program lets go its file
// system is whole.
TEST_F(RestoreWindows, WholeDiskOverAStaleNodeInUseIsAskedAboutFirst) {
  const stvtest::Tree old = {stvtest::File("old.txt", "old")};
  const stvtest::DiskImage dest = stvtest::make_disk(home_->file("dest.img"), kSourceBytes, {
      {.start = 2048, .size = 4096, .fs = stvtest::FsSpec{.kind = FsKind::Ext2}},
      {.start = 6144, .size = 16384, .fs = stvtest::FsSpec{.kind = FsKind::Ext3, .files = old}}});
  const stvtest::Partition& second = dest.partition(2);
  fryzo_test::Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const std::string node = loop.partition(2);
  fryzo_test::lose_from_the_table(loop, 2);
  // The disk but partition 2, whose mounted file system is its holder's to change.
  auto outside = [&] {
    return stvtest::read_bytes(dest.path, 0, second.start * 512) +
           stvtest::read_bytes(dest.path, (second.start + second.size) * 512,
                               kSourceBytes - (second.start + second.size) * 512);
  };
  const std::string before = outside();
  std::optional<fryzo_test::MountedElsewhere> holder(std::in_place, node, home_->file("holder"), true);
  {
    auto program = start({loop.device()});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    toSourcePage(wizard);
    wholeDiskOntoTheDestination(wizard);  // to 17
    EXPECT_TRUE(refusedWithError(wizard, "restore-stale-disk-406"));
    keys(wizard, "alt+y");
    ASSERT_TRUE(next(wizard));  // 22
    ASSERT_TRUE(next(wizard));  // 23
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    cancelAtTheDiskInUseQuestion(*program, "restore-stale-disk");
  }
  holder.reset();
  ASSERT_TRUE(fryzo_test::unmounted_everywhere(node)) << "the other program let go";
  EXPECT_TRUE(outside() == before) << "the disk was written before the question";
  stvtest::expect_files(dest.volume(2), FsKind::Ext3, old);
}

// Sectors of the destination that cannot be written, where the partition
// is restored: the disk's read-rate sample, taken when the disks are read
// for page 16, meets them and asks, and its Ignore all ends with it; the
// restore then asks about the first it cannot write, and its Ignore all lets
// the rest go. The finish dialog is the usual one, and the program ends with
// exit status 2: sectors were left unwritten.
TEST_F(RestoreWindows, IgnoredSectorsEndWithExitStatusTwo) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  std::string bad;
  for (uint64_t s = 4608; s < 65536; s += 128) bad += "bad " + dest.path + " " + std::to_string(s) + "\n";
  auto program = start({dest.path}, bad);
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  clickDiskRow(wizard, 200, 27);  // the FAT16 partition
  bool sampled = false;
  ASSERT_TRUE(pageTurnsAfter(wizard, [&] {
    if (!pressButton(wizard, kNextX, "restore-bad-14")) return;
    Window question = findWindow("^Error$");
    if (question.id == 0) return;
    sampled = true;
    shot("restore-bad-sample", question);
    keys(question, "alt+a");
  }, "restore-bad-16"));
  EXPECT_TRUE(sampled) << "the sample's question";
  clickDiskRow(wizard, 350, 27);  // the free space
  for (int page : {18, 19, 20, 21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  int asked = 0;
  const Window finish = answerUntilFinished("^Error$", kFinishTitle, "alt+a", asked, "restore-bad-sector");
  EXPECT_EQ(asked, 1) << "the restore asks its own question, once with Ignore all";
  ASSERT_NE(finish.id, 0u) << "the restore went on, as the user chose";
  shot("restore-bad-finish", finish);
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program->waitExit(), 2) << "sectors were left unwritten";
  EXPECT_EQ(stvtest::read_table(dest.path).partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
}

// From a removable drive: page 15 is shown and its default keeps the sizes;
// at Proceed each volume is asked for, a missing one with 1419, and Retry
// once it is back in place goes on.
TEST_F(RestoreWindows, FromRemovableMediaVolumeByVolume) {
  const std::string media = home_->path() + "/media";
  fs::create_directories(media);
  for (const auto& e : fs::directory_iterator(dir_->path() + "/store")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disk", 0) == 0) fs::copy_file(e.path(), media + "/" + name);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>("R:\\"), 4);
  RegCloseKey(key);
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  std::string list = dest.path + ":" + store_->path;
  Program program({"STAVEMARK_DISKS=" + list, "STAVEMARK_DRIVES=R=" + media + ",removable"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  toSourcePage(wizard);
  clickDiskRow(wizard, 200, 27);  // the FAT16 partition
  ASSERT_TRUE(next(wizard));  // 15
  shot("restore-removable-15", wizard);
  ASSERT_TRUE(next(wizard));  // 16: the sizes are kept
  clickDiskRow(wizard, 350, 27);    // the free space
  // 18, then 20 (a partition restored as it is offers no other file
  // system), 21, 22 and 23.
  for (int page : {18, 20, 21, 22, 23}) ASSERT_TRUE(next(wizard)) << "to " << page;
  shot("restore-removable-23", wizard);
  const std::string second = media + "/disk2.vkz", aside = home_->path() + "/disk2.vkz";
  fs::rename(second, aside);
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  int asked = 0, missing = 0;
  Window finish;
  for (int round = 0; round < 40 && finish.id == 0; ++round) {
    Window question;
    waitFor([&] {
      question = findWindow("^(Insert next volume|Information|Error)$", false);
      if (question.id == 0) finish = findWindow(kFinishTitle, false);
      return question.id != 0 || finish.id != 0;
    });
    if (question.id == 0) break;
    ++asked;
    if (!fs::exists(second)) {
      ++missing;
      shot("restore-removable-1419", question);
      fs::rename(aside, second);
    }
    keys(question, "Return");
    ASSERT_TRUE(windowGone("^(Insert next volume|Information|Error)$"));
  }
  ASSERT_NE(finish.id, 0u) << "the finish dialog after " << asked << " questions";
  EXPECT_EQ(missing, 1) << asked << " questions";
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0);
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  // The file system keeps its size (the partition ends on a cylinder end).
  auto totalSectors = [](const std::string& image, uint64_t start) {
    return stvtest::read_bytes(image, start * 512 + 0x13, 2) + stvtest::read_bytes(image, start * 512 + 0x20, 4);
  };
  EXPECT_EQ(totalSectors(dest.path, after.partition(2).start), totalSectors(source_->path, source_->partition(1).start));
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

}  // namespace
