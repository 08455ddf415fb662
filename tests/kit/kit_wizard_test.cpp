// kit_wizard_test.cpp --- stvkit's wizard, builds and setup notifications, as a user drives them
#include <algorithm>
#include <filesystem>

#include <fx.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "builder/app/builder_titles.h"
#include "builder/fat_image_builder.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "library/fxwstring_fox.h"
#include "tests/kit/kit_build_fixture.h"
#include "tests/kit/kit_fixture.h"
#include "tests/support/run.h"
#include "tests/support/x/x_display.h"
#include "ui/files/select_drive_browser.h"
#include "ui/dialogs/message_box_buttons.h"

namespace {

using namespace kittest;

constexpr Size kWizard{600, 440};

unsigned long WizardWindow(const std::string& title) { return WaitForWindow(title, kWizard); }

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

class KitWizard : public ::testing::Test {
 protected:
  KitWorld world;
};

TEST_F(KitWizard, WelcomeLeadsToTheDriveChoiceAndCancelEndsWithZero) {
  Kit kit = world.Start();
  unsigned long wizard = WizardWindow(BuilderTitle());
  ASSERT_NE(wizard, 0u);
  Shoot("kit_welcome", wizard);
  ASSERT_TRUE(NextPage(wizard, "welcome"));
  Shoot("kit_drive_choice", wizard);
  Keys(wizard, "Escape");
  EXPECT_EQ(kit.Wait(), 0);
}

TEST_F(KitWizard, TwoBuildersRunSideBySide) {
  Kit first = world.Start();
  ASSERT_NE(WizardWindow(BuilderTitle()), 0u);
  Kit second = world.Start();
  ASSERT_TRUE(Eventually([] { return Windows(BuilderTitle()).size() == 2; }));
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
  for (unsigned long w : Windows(BuilderTitle())) Keys(w, "Escape");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

TEST_F(KitWizard, StartedFromACdromOffersTheRestartFirst) {
  world.extraDrives = "D=" + world.programDir() + ",cdrom";
  world.WriteDrives();
  Kit kit = world.Start();
  unsigned long wizard = WizardWindow(BuilderTitle());
  ASSERT_NE(wizard, 0u);
  ASSERT_TRUE(NextPage(wizard, "welcome"));  // -> boot device, the restart chosen
  Shoot("kit_boot_device", wizard);
  ASSERT_TRUE(NextPage(wizard, "boot-device"));  // -> restart from the CD
  Shoot("kit_restart_from_cd", wizard);
  ASSERT_TRUE(Next(wizard));  // Re&boot
  EXPECT_EQ(kit.Wait(), 0);
  EXPECT_TRUE(HasLineStarting(world.RecordedCalls(), "ExitWindowsEx"));
}

// Started by setup.

TEST_F(KitWizard, UnderInstallNotifiesSetupAndBackReturnsToIt) {
  IconicWindow setupWindow;
  SetupPeer peer(world.runtime(), SetupPeer::Mode::Answer, static_cast<uint32_t>(setupWindow.id()));
  world.InsertDiskette(1);  // the drive choice is the first page
  Kit kit = world.Start({"UNDER_install"});
  unsigned long wizard = WizardWindow(SetupTitle());
  ASSERT_NE(wizard, 0u);
  ASSERT_TRUE(Eventually([&] { return peer.Requests().size() >= 2; }));
  Shoot("kit_under_install", wizard);
  ASSERT_TRUE(Back(wizard));
  EXPECT_EQ(kit.Wait(), 1);
  std::vector<SetupPeer::Request> r = peer.Requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, 'A');
  EXPECT_EQ(r[1].kind, 'N');
  EXPECT_EQ(r[1].wParam, 1u);
  EXPECT_GE(r[1].message, 0xC000u);
  EXPECT_EQ(r[2].kind, 'A');
  EXPECT_EQ(r[3].kind, 'N');
  EXPECT_EQ(r[3].message, r[1].message);
  EXPECT_EQ(r[3].wParam, 2u);
  EXPECT_EQ(r[3].lParam, 10u << 16 | 10u);  // the wizard stays where it was built
  EXPECT_TRUE(setupWindow.Viewable());
  EXPECT_TRUE(setupWindow.OnTop());
}

TEST_F(KitWizard, UnderInstallWithADashIsNoSetupStart) {
  SetupPeer peer(world.runtime(), SetupPeer::Mode::Answer, 0);
  Kit kit = world.Start({"-under_install"});
  unsigned long wizard = WizardWindow(BuilderTitle());
  ASSERT_NE(wizard, 0u);
  Keys(wizard, "Escape");
  EXPECT_EQ(kit.Wait(), 0);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(KitWizard, UnderInstallWithoutSetupSendsNothing) {
  Kit kit = world.Start({"under_INSTALL"});
  unsigned long wizard = WizardWindow(SetupTitle());
  ASSERT_NE(wizard, 0u);
  Keys(wizard, "Escape");
  EXPECT_EQ(kit.Wait(), 0);
}

// A peer that is not setup, or not to be trusted: nothing is raised, the
// close goes on.
struct BadPeer {
  const char* name;
  SetupPeer::Mode mode;
  int answer;  // 0 the iconic window, 1 a window inside it, 2 no window at all
};

void PrintTo(const BadPeer& c, std::ostream* out) { *out << c.name; }

class KitBadPeer : public KitWizard, public ::testing::WithParamInterface<BadPeer> {};

TEST_P(KitBadPeer, NothingIsActivated) {
  const BadPeer& c = GetParam();
  if (c.mode == SetupPeer::Mode::OtherUser && ::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  IconicWindow setupWindow;
  uint32_t answer = static_cast<uint32_t>(c.answer == 0   ? setupWindow.id()
                                          : c.answer == 1 ? setupWindow.child()
                                                          : 0x3FFFF0u);
  SetupPeer peer(world.runtime(), c.mode, answer);
  world.InsertDiskette(1);
  Kit kit = world.Start({"under_install"});
  unsigned long wizard = WizardWindow(SetupTitle());
  ASSERT_NE(wizard, 0u);
  // The notice to the peer as the drive choice shows is over (answered,
  // refused or timed out) once the program handles events again.
  ASSERT_TRUE(stvtest::caught_up(wizard));
  ASSERT_TRUE(Back(wizard));
  EXPECT_EQ(kit.Wait(), 1);
  EXPECT_FALSE(setupWindow.Viewable());
}

INSTANTIATE_TEST_SUITE_P(
    Peers, KitBadPeer,
    ::testing::Values(BadPeer{"OtherUser", SetupPeer::Mode::OtherUser, 0},
                      BadPeer{"Garbage", SetupPeer::Mode::Garbage, 0},
                      BadPeer{"Silent", SetupPeer::Mode::Silent, 0},
                      BadPeer{"InnerWindow", SetupPeer::Mode::Answer, 1},
                      BadPeer{"NoSuchWindow", SetupPeer::Mode::Answer, 2}),
    [](const ::testing::TestParamInfo<BadPeer>& info) { return std::string(info.param.name); });

}  // namespace

// Builds.

namespace builds {

using namespace kittest;

// The FAT image the builder makes of these files of `folder`, read whole.
std::string ReferenceImage(const std::string& folder, const std::vector<const char16_t*>& names) {
  std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(FXWString::fromUtf8("Z:" + folder).text()));
  if (!dir) return "";
  FATImageBuilder image(2);
  for (const char16_t* name : names) image.AddFile(dir->open_read(name), name);
  std::string bytes(image.size(), '\0');
  uint32_t done = 0;
  for (size_t at = 0; at < bytes.size() && image.status == 0; at += done) {
    image.read(bytes.data() + at, static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1 << 16)), &done);
    if (done == 0) break;
  }
  return bytes;
}

// Byte for byte, but for what differs from one making to the next: the
// volume serial and the root entries' times and dates.
::testing::AssertionResult SameImage(std::string image, std::string reference) {
  if (image.size() != reference.size() || image.size() < 512)
    return ::testing::AssertionFailure() << "sizes " << image.size() << " and " << reference.size();
  auto stamps = [](std::string& b) {
    b.replace(39, 4, 4, '\0');
    const size_t root = (le::get16(b.data() + 14) + size_t(uint8_t(b[16])) * le::get16(b.data() + 22)) * 512;
    for (size_t e = root; e + 32 <= b.size() && b[e] != 0; e += 32) {
      b.replace(e + 13, 7, 7, '\0');
      b.replace(e + 22, 4, 4, '\0');
    }
  };
  stamps(image);
  stamps(reference);
  size_t at = 0;
  while (at < image.size() && image[at] == reference[at]) ++at;
  if (at == image.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at byte " << at;
}

TEST_F(KitBuild, DisketteSetOverTwoDiskettes) {
  Spit(world.programDir() + "/kernel.dat", Pattern(1200000, 6));
  Spit(world.programDir() + "/ramdisk.dat", Pattern(500000, 7));
  world.RegisterRecorder(true);
  world.InsertDiskette(1);
  Kit kit = world.Start();
  unsigned long wizard = ToPage(2);  // welcome -> drives -> insert diskette
  ASSERT_NE(wizard, 0u);
  Shoot("kit_insert_diskette", wizard);
  ASSERT_TRUE(Next(wizard));  // Proceed
  unsigned long request = WaitForWindow(BuilderTitle(), Info(733, "2"));
  ASSERT_NE(request, 0u);
  Shoot("kit_next_diskette");
  // The request sits over the progress window; moved aside, it uncovers the
  // window with its line and bar, repainted while the request waits.
  MoveAside(request);
  std::string progress = ShootPainted("kit_progress_window", BuilderTitle(), kStatus);
  EXPECT_LT(BlackShare(progress), 0.2) << progress;
  world.InsertDiskette(2);  // the user swaps the diskettes
  ASSERT_TRUE(Answer(BuilderTitle(), Info(733, "2"), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_EQ(kit.Wait(), 0);

  std::vector<std::string> first;
  for (const auto& e : std::filesystem::directory_iterator(world.disketteFolder(1)))
    first.push_back(e.path().filename());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"image1.bin", "kestrow.cfg", "kestrow.sys", "ramdisk.exe", "splash.run"}));
  EXPECT_EQ(Slurp(world.disketteFolder(1) + "/kestrow.sys"), Slurp(STV_KESTROW_STUB));
  EXPECT_TRUE(std::filesystem::exists(world.disketteFolder(2) + "/image2.bin"));
  std::string boot = Slurp(world.disketteImage(1)).substr(0, 512);
  EXPECT_EQ(boot.substr(510, 2), "\x55\xAA");
  EXPECT_NE(boot, Slurp(world.disketteImage(2)).substr(0, 512));  // only the first is made bootable

  // The two parts rejoin into the image of the kernel and RAM disk.
  std::vector<std::string> parts{Slurp(world.disketteFolder(1) + "/image1.bin"),
                                 Slurp(world.disketteFolder(2) + "/image2.bin")};
  std::string joined;
  for (size_t n = 0; n < parts.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const std::string& p = parts[n];
    const size_t header = n == 0 ? 28 : 20;
    ASSERT_GT(p.size(), header);
    EXPECT_EQ(le::get32(p.data()), 0xE5A6203Cu);
    EXPECT_EQ(p.substr(4, 4), parts[0].substr(4, 4));  // one set
    EXPECT_EQ(le::get32(p.data() + 8), n + 1);
    EXPECT_EQ(le::get32(p.data() + 12), p.size() - header);
    EXPECT_EQ(le::get32(p.data() + 16),
              adler32(1, reinterpret_cast<const Bytef*>(p.data() + header), static_cast<uInt>(p.size() - header)));
    joined += p.substr(header);
  }
  EXPECT_EQ(le::get64(parts[0].data() + 20), joined.size());
  EXPECT_TRUE(SameImage(joined, ReferenceImage(world.programDir(), {u"kernel.dat", u"ramdisk.dat"})));
}

TEST_F(KitBuild, MissingKernelIsReportedBeforeAnyDisketteIsTouched) {
  std::filesystem::remove(world.programDir() + "/kernel.dat");
  world.InsertDiskette(1);
  std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  unsigned long wizard = ToPage(2);
  ASSERT_NE(wizard, 0u);
  ASSERT_TRUE(Next(wizard));
  ASSERT_TRUE(Answer(error, Error(438, "kernel.dat"), "alt+k")) << "running: " << kit.Running();
  EXPECT_EQ(kit.Wait(), 0);
  EXPECT_EQ(Slurp(world.disketteImage(1)), before);
  EXPECT_TRUE(std::filesystem::is_empty(world.disketteFolder(1)));
}

TEST_F(KitBuild, DriveChoiceListsTheDisketteDriveAndTheRecorder) {
  world.RegisterRecorder(true);
  world.InsertDiskette(1);
  // The rows the page's list is made of, as the program's chooser sees
  // this world: the diskette drive first (and current), one recorder.
  FXKSelectDriveBrowser chooser(ReferenceApp(), nullptr, 0);
  chooser.setDriveMask(DRIVES_REMOVABLE | DRIVES_RECORDERS);
  std::vector<std::string> rows;
  for (std::unique_ptr<FXKFileBrowserItem> e(chooser.nextVisibleEntry(true)); e; e.reset(chooser.nextVisibleEntry(false)))
    rows.push_back(chooser.getDisplayName(e.get()).toUtf8());
  EXPECT_EQ(rows, (std::vector<std::string>{"Removable Disk (A:)", "CD-RW Drive"}));

  std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  unsigned long wizard = ToPage(1);  // welcome -> drives
  ASSERT_NE(wizard, 0u);
  Shoot("kit_page3", wizard);
  // The user picks the recorder's row: Next leads to the CD, the diskette
  // drive is left alone.
  Click(wizard, 60, 141);
  ASSERT_TRUE(NextPage(wizard, "recorder-chosen"));
  Shoot("kit_insert_cd", wizard);
  Keys(wizard, "Escape");
  EXPECT_EQ(kit.Wait(), 0);
  EXPECT_EQ(Slurp(world.disketteImage(1)), before);
}

TEST_F(KitBuild, RescueCdThroughTheRecorder) {
  world.RegisterRecorder(true);
  Kit kit = world.Start();
  unsigned long wizard = ToRecorderPage();
  ASSERT_NE(wizard, 0u);
  // The recorder waits to be let go: the window must be up, and painted,
  // while the build itself is busy writing.
  Spit(world.recorderState() + "/hold", "");
  ASSERT_TRUE(Next(wizard));  // Proceed
  unsigned long status = WaitForWindow(BuilderTitle(), kStatus);
  // Mapped comes before painted: the shot is taken again until the window
  // shows what it draws, which it must while the recorder is held.
  std::string shot = status != 0 ? ShootPainted("kit_burning", BuilderTitle(), kStatus) : "";
  std::filesystem::remove(world.recorderState() + "/hold");
  ASSERT_NE(status, 0u);
  EXPECT_LT(BlackShare(shot), 0.2) << shot;
  ASSERT_TRUE(Answer(BuilderTitle(), Info(163), "alt+k"));
  EXPECT_EQ(kit.Wait(), 0);
  stvtest::RunResult report =
      stvtest::run({"xorriso", "-indev", world.recorderState() + "/disc.img", "-report_el_torito", "plain"});
  EXPECT_NE(report.out.find("El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4          23"),
            std::string::npos)
      << report.output();
}

TEST_F(KitBuild, RecorderFailureShowsTheBurnErrorAndNoCongratulation) {
  world.RegisterRecorder(true);
  Kit kit = world.Start();
  unsigned long wizard = ToRecorderPage();
  ASSERT_NE(wizard, 0u);
  // Failing any earlier would already fail the drive scan on the chooser page.
  Spit(world.recorderState() + "/mode", "fail");
  ASSERT_TRUE(Next(wizard));  // Proceed
  ASSERT_TRUE(Answer(error, Error(1462), "alt+k"));
  EXPECT_EQ(kit.Wait(), 0);
}

TEST_F(KitBuild, NeitherDriveNorRecorderEndsOnTheFinishPage) {
  world.RegisterRecorder(false);
  Kit kit = world.Start();
  unsigned long wizard = ToPage(1);
  ASSERT_NE(wizard, 0u);
  Shoot("kit_no_drive", wizard);
  ASSERT_TRUE(Next(wizard));  // &Finish
  EXPECT_EQ(kit.Wait(), 0);
}

}  // namespace builds
