// kit_fixture.cpp --- the program folder, the drives, the display helpers and the setup stand-in
#include "tests/kit/kit_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <fx.h>
// after fx.h, which it needs
#include <FXPNGImage.h>

#include "builder/app/builder_titles.h"
#include "host/win32_dir.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "platform/win32/registry.h"
#include "platform/win32/restart.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/dialogs/message_box.h"

// Sets up a throwaway program folder with drives and a recorder, runs the program there as a child
// process, and works its windows on an X display. A reference application in this process lays out
// the same boxes, so a window is recognised by its title and size. KitWorld writes the files and
// the drive list, Start returns a Kit that owns the child, and Answer finds a box, sends keys and
// waits for it to go. ReferenceApp has to run first, because it sets the environment both
// processes share. SetupPeer answers on a Unix socket, and IconicWindow offers a window marked as
// minimised.
extern char** environ;

namespace kittest {

namespace fs = std::filesystem;
using stvtest::run;
using stvtest::run_checked;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The same size and seed give the same bytes in every run. Seed 0 starts at x = 1, steps to
// 1103527590 and yields 0xC6 first. Bits 16 to 23 are used because the low bits of such a
// generator repeat after a short cycle.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// The reference application.

namespace {

// Has to stay alive as long as programCatalog, which holds a bare pointer to it.
std::unique_ptr<MessageCatalog> catalogue;
FXKorvaneApp* reference = nullptr;
FX::FXMainWindow* referenceMain = nullptr;

// Returns void because the ASSERT macros need that. A failed one returns early and leaves
// programCatalog unset.
void LoadCatalogue() {
  std::u16string path = FXWString::fromUtf8(std::string("Z:") + STV_KIT_RESOURCES).text();
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(path.c_str()));
  ASSERT_TRUE(folder) << STV_KIT_RESOURCES;
  std::unique_ptr<ri_file> file(folder->open_read(u"stvkit.msg"));
  catalogue = std::make_unique<MessageCatalog>("stvkit.msg", 1483);
  ASSERT_TRUE(file && MessageCatalog::read(*catalogue, file.get()));
  programCatalog = catalogue.get();
  setUiTextTable(builderProgramTexts);
}

}  // namespace

// The first call does the work and later ones return the same object. The display comes before
// init, which connects to it, and the environment before the application is constructed.
FX::FXApp* ReferenceApp() {
  if (reference != nullptr) return reference;
  stvtest::start_x_display();
  LoadCatalogue();
  // Static, so the folder outlives this call and serves the whole process.
  static stvtest::TempDir private_home;
  ::setenv("XDG_RUNTIME_DIR", private_home.path().c_str(), 1);
  ::setenv("HOME", private_home.path().c_str(), 1);
  // One settings folder for this process and the programs it starts, chosen
  // before anything reads the registry (the stand-in keeps the folder it
  // found first).
  static stvtest::TempDir settings;
  ::setenv("STAVEMARK_HOME", settings.path().c_str(), 1);
  reference = new FXKorvaneApp(u"Stavemark", u"Korvane", "KITTEST");
  // Static because the toolkit takes argc by reference and may keep argv after init returns.
  static int argc = 1;
  static char name[] = "kit_test";
  static char* argv[] = {name, nullptr};
  reference->init(argc, argv);
  // Serves as the owner that createMessageBox needs; it is created but not shown here.
  referenceMain = new FX::FXMainWindow(reference, "kit reference", nullptr, nullptr, FX::DECOR_ALL, 0, 0, 100, 100);
  reference->create();
  return reference;
}

// The reference application comes first because it loads the catalogue the message is looked up
// in.
FXWString Text(uint32_t id, const std::string& argument) {
  ReferenceApp();
  return builder_message(id, FXWString::fromUtf8(argument));
}

// Measures a box that is built but not shown. It is created before measuring because text widths
// need the fonts realised.
Size BoxSize(uint8_t kind, const FXWString& text, uint32_t buttons, const FXWString& title) {
  ReferenceApp();
  std::unique_ptr<FXKMessageBox> box(createMessageBox(referenceMain, kind, text, title, buttons));
  box->create();
  Size size{box->getDefaultWidth(), box->getDefaultHeight()};
  box->destroy();
  return size;
}

// The running program.

Kit::~Kit() { Kill(); }

namespace {
// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

// Once the child has been reaped this returns the stored code, so it can be called again.
// Otherwise it polls Running, which does the reaping and stores the code.
int Kit::Wait() {
  if (pid <= 0) return code_;
  // A program that missed what was to end it (a click or a key it never
  // got) stands still and would be waited for until ctest gives up: the
  // case fails instead, with a picture of what it shows, and the program is
  // killed.
  std::string why;
  if (!stvtest::wait_while_working([&] { return !Running(); }, &why, std::chrono::milliseconds(50))) {
    ADD_FAILURE() << "the program did not end: it " << why << "; "
                  << stvtest::shoot_for_failure("program-not-ended");
    Kill();
    // Set after Kill, which leaves code_ alone; -1 cannot be mistaken for a result of ExitCode,
    // which is never negative.
    code_ = -1;
  }
  return code_;
}

// More than a query: the call that finds the child ended also reaps it, stores its code and clears
// pid, so a number the system may reuse is not signalled later.
bool Kit::Running() {
  if (pid <= 0) return false;
  int status = 0;
  // With WNOHANG, 0 means the child exists and has not ended yet.
  if (::waitpid(pid, &status, WNOHANG) == 0) return true;
  pid = -1;
  code_ = ExitCode(status);
  return false;
}

bool Eventually(const std::function<bool()>& done) {
  return stvtest::wait_while_working(done, nullptr, std::chrono::milliseconds(50));
}

// Does nothing once the child is reaped. The waitpid after the signal blocks until the child is
// gone, so no zombie stays behind.
void Kit::Kill() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// The world.

KitWorld::KitWorld() {
  // Must come first: it fixes the settings folder and the display that the child inherits.
  ReferenceApp();
  for (const char* d : {"program", "run", "recorder", "recorder-bin", "cwd", "resources"})
    fs::create_directory(dir_.file(d));
  ::chmod(runtime().c_str(), 0700);
  // The program, its archive with the rescue stand-ins, the loose rescue files.
  std::error_code error;
  // A link saves copying the program for each case; it fails across file systems, and then the
  // copy is made.
  fs::create_hard_link(STV_KIT_PROGRAM, programDir() + "/stvkit", error);
  if (error) fs::copy_file(STV_KIT_PROGRAM, programDir() + "/stvkit");
  std::string staging = dir_.file("resources");
  for (const auto& e : fs::directory_iterator(STV_KIT_RESOURCES)) fs::copy_file(e.path(), staging + "/" + e.path().filename().string());
  // copy_file refuses an existing target, so the resources folder must not bring a cdboot.sys of
  // its own.
  fs::copy_file(STV_CDBOOT_STUB, staging + "/cdboot.sys");
  Spit(staging + "/ramdisk.exe", Pattern(700, 4));
  Spit(staging + "/splash.run", Pattern(1300, 5));
  // -j drops the folder names, so entries are plain names such as cdboot.sys, by which a case can
  // delete them again.
  run_checked({"zip", "-q", "-j", "-r", programDir() + "/stvkit.dat", staging});
  fs::copy_file(STV_KESTROW_STUB, programDir() + "/kestrow.sys");
  // Small enough for one diskette together with the next file. Cases that need a second one write
  // 1200000 and 500000 bytes instead, 1700000 in all against a quota of 1457664.
  Spit(programDir() + "/kernel.dat", Pattern(40000, 6));
  Spit(programDir() + "/ramdisk.dat", Pattern(30000, 7));
  // The recorder stand-in.
  fs::create_symlink(STV_FAKE_RECORDER, dir_.file("recorder-bin") + "/cdrecord");
  fs::create_symlink(STV_FAKE_RECORDER, dir_.file("recorder-bin") + "/readcd");
  // The child's settings, runtime folder and drives; this process shares the
  // settings folder so that it can write the registry the program reads.
  ::setenv("STV_FAKE_DIR", recorderState().c_str(), 1);
  ::setenv("STAVEMARK_DRIVES_FILE", drivesFile().c_str(), 1);
  // Drops what earlier cases recorded, so RecordedCalls starts empty for this world.
  win32::ClearRecordedRestartCalls();
  WriteDrives();
}

KitWorld::~KitWorld() {
  ::unsetenv("STAVEMARK_DRIVES_FILE");
  ::unsetenv("STV_FAKE_DIR");
}

// Renews the image but keeps files already in the folder. The two are separate: the folder holds
// the files, the image the boot sector.
void KitWorld::MakeDiskette(int n) const {
  fs::create_directory(disketteFolder(n));
  fs::remove(disketteImage(n));
  // -C creates the image and refuses an existing one, hence the removal above. 1440 blocks of 1024
  // bytes make 1474560 bytes.
  run_checked({"mkfs.fat", "-C", "-n", "RESCUE", disketteImage(n), "1440"});
}

// The image is made on first use only, so inserting the same number again changes its options and
// keeps its contents. That is how a case lifts write protection.
void KitWorld::InsertDiskette(int n, const std::string& options) {
  if (!fs::exists(disketteImage(n))) MakeDiskette(n);
  diskette_ = n;
  disketteOptions = options;
  WriteDrives();
}

// For diskette 1 with "quota=1457664,readonly" the entry is
// A=folder,removable,quota=1457664,readonly,device=image. Extra drives follow after a semicolon;
// with no drives the file holds an empty line.
void KitWorld::WriteDrives() {
  std::string entries;
  if (diskette_ > 0) {
    entries = "A=" + disketteFolder(diskette_) + ",removable";
    if (!disketteOptions.empty()) entries += "," + disketteOptions;
    entries += ",device=" + disketteImage(diskette_);
  }
  if (!extraDrives.empty()) entries += (entries.empty() ? "" : ";") + extraDrives;
  // Written aside and renamed over the old file, so a running program reads either the old list or
  // the new one, never half of one.
  std::string temporary = drivesFile() + ".new";
  Spit(temporary, entries + "\n");
  fs::rename(temporary, drivesFile());
}

void KitWorld::RegisterRecorder(bool on) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0);
  // The off case names a folder the constructor does not create, so no recorder is found there.
  std::u16string value = FXWString::fromUtf8("Z:" + dir_.file(on ? "recorder-bin" : "no-recorder")).text();
  // The size is in bytes and includes the closing zero: a value of two characters counts (2 + 1) *
  // 2 = 6.
  RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
}

Kit KitWorld::Start(const std::vector<std::string>& arguments, const std::string& program) {
  std::string path = program.empty() ? programDir() + "/stvkit" : program;
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of args, which must not change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The toolkit's own files and the instance channel are the child's alone.
  std::string supp = dir_.file("lsan.supp");
  // Leaks reported inside these libraries would otherwise give a sanitizer build a non-zero exit
  // code and fail cases that expect 0.
  Spit(supp, "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libFOX-1.6.so\n");
  std::vector<std::string> env;
  // The old values are left out, not just followed by new ones, since a lookup commonly takes the
  // first match. Everything else passes through, including the settings folder and the drives
  // file.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("LSAN_OPTIONS=", 0) == 0)
      continue;
    env.push_back(s);
  }
  env.push_back("HOME=" + home());
  env.push_back("XDG_RUNTIME_DIR=" + runtime());
  env.push_back("LSAN_OPTIONS=suppressions=" + supp);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder for the child only. It happens before the program is executed, so a
  // relative program path would be resolved from there.
  posix_spawn_file_actions_addchdir_np(&actions, dir_.file("cwd").c_str());
  // Owns the child: its destructor kills a program that a failed case leaves running.
  Kit kit;
  EXPECT_EQ(posix_spawn(&kit.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return kit;
}

std::vector<std::string> KitWorld::RecordedCalls() const { return win32::RecordedRestartCalls(); }

// Windows.

std::vector<unsigned long> Windows(const std::string& title) {
  std::vector<unsigned long> ids;
  // The name is a regular expression; the anchors keep out longer titles that merely contain this
  // one. No match gives an empty list.
  stvtest::RunResult r = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  std::istringstream in(r.out);
  for (unsigned long id; in >> id;) ids.push_back(id);
  return ids;
}

Size SizeOf(unsigned long window) {
  stvtest::RunResult r = run({"xwininfo", "-id", std::to_string(window)});
  Size s;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // "Border width:" has a small w and does not match. If the window has gone, no line matches
    // and the size keeps its initial values.
    if (line.find("Width:") != std::string::npos) s.width = std::stoi(line.substr(line.find(':') + 1));
    if (line.find("Height:") != std::string::npos) s.height = std::stoi(line.substr(line.find(':') + 1));
  }
  return s;
}

namespace {
// The same box may settle a few pixels lower once shown than its first layout.
bool Near(const Size& real, const Size& expected) {
  // For 350x60, 350x68 still matches, while 350x69 and 351x60 do not.
  return real.width == expected.width && std::abs(real.height - expected.height) <= 8;
}
}  // namespace

// A width of 0 accepts any size. Returns 0 when the wait is given up, so callers have to check.
unsigned long WaitForWindow(const std::string& title, Size size) {
  unsigned long found = 0;
  stvtest::wait_while_working(
      [&] {
        for (unsigned long id : Windows(title)) {
          if (size.width == 0 || Near(SizeOf(id), size)) {
            found = id;
            break;
          }
        }
        return found != 0;
      },
      nullptr, std::chrono::milliseconds(50));
  return found;
}

void Keys(unsigned long window, const std::string& keys) {
  // The toolkit takes keys only in a window it has seen the pointer act in:
  // a click on the window's own frame, where no control sits.
  const std::string id = std::to_string(window);
  stvtest::xdotool("mousemove --window " + id + " 1 1");
  stvtest::xdotool("click 1");
  stvtest::xdotool("windowfocus --sync " + id);
  // Lifts modifiers that are still held, so that alt+k arrives as exactly that.
  stvtest::xdotool("key --clearmodifiers " + keys);
}

void MoveAside(unsigned long window) { stvtest::xdotool("windowmove --sync " + std::to_string(window) + " 0 0"); }

// Coordinates are relative to the window. They must not be 0, 0, where the first move has already
// put the pointer.
void Click(unsigned long window, int x, int y) {
  const std::string id = std::to_string(window);
  // xdotool's --sync waits for a move: never ask it to move where it is.
  stvtest::xdotool("mousemove --window " + id + " 0 0");
  stvtest::xdotool("mousemove --window " + id + " --sync " + std::to_string(x) + " " + std::to_string(y));
  stvtest::xdotool("click 1");
}

// Waits for the box to go before returning. Otherwise a following Answer for the same question
// could find the old box and take it for the new one.
bool Answer(const std::string& title, Size size, const std::string& keys, std::string* shot) {
  unsigned long id = WaitForWindow(title, size);
  if (id == 0) {
    std::fprintf(stderr, "no %dx%d window \"%s\"; there are:", size.width, size.height, title.c_str());
    for (unsigned long w : Windows(title)) std::fprintf(stderr, " %dx%d", SizeOf(w).width, SizeOf(w).height);
    std::fprintf(stderr, "\n");
    Shoot("kit_missing_window");
    return false;
  }
  // Goes in as a picture name and comes out as its path, or empty if the grab failed.
  if (shot != nullptr && !shot->empty()) *shot = Shoot(*shot, id);
  Keys(id, keys);
  stvtest::wait_for_window_gone(id);
  return true;
}

std::string Shoot(const std::string& name, unsigned long window) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  std::string dir = std::string(binary != nullptr ? binary : "/tmp") + "/screenshots";
  ::mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name + ".png";
  try {
    stvtest::screenshot(path, window);
  } catch (const std::exception& e) {
    // A picture for the reader, not a check: a window that changed under
    // the grab is no fault of the program.
    std::fprintf(stderr, "no screenshot %s: %s\n", name.c_str(), e.what());
    return "";
  }
  return path;
}

// Gives a share from 0 to 1. A missing or unreadable picture counts as all black, so a check for a
// low share fails on it.
double BlackShare(const std::string& png) {
  FX::FXFileStream stream;
  if (png.empty() || !stream.open(png.c_str(), FX::FXStreamLoad)) return 1.0;
  FX::FXPNGImage image(ReferenceApp(), nullptr, FX::IMAGE_KEEP);
  if (!image.loadPixels(stream) || image.getWidth() * image.getHeight() == 0) return 1.0;
  size_t black = 0, all = size_t(image.getWidth()) * image.getHeight();
  // The mask drops the alpha byte, so opaque black counts as black too.
  for (size_t i = 0; i < all; ++i)
    if ((image.getData()[i] & 0x00FFFFFF) == 0) ++black;
  return double(black) / double(all);
}

// A window just mapped may still be black, so it is photographed again until less than a fifth is.
// Each try overwrites the same file; an empty result means none was painted in time.
std::string ShootPainted(const std::string& name, const std::string& title, Size size) {
  std::string painted;
  stvtest::wait_while_working(
      [&] {
        for (unsigned long id : Windows(title)) {
          if (!Near(SizeOf(id), size)) continue;
          std::string shot = Shoot(name, id);
          if (BlackShare(shot) < 0.2) painted = shot;
        }
        return !painted.empty();
      },
      nullptr, std::chrono::milliseconds(50));
  return painted;
}

std::string BuilderTitle() { return toFXString(FXWString(builder_title())).text(); }
std::string SetupTitle() { return toFXString(FXWString(setup_title())).text(); }

// The setup stand-in.

namespace {

// Lowest byte first: 0x12345678 goes out as 78 56 34 12.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Reads what Put32 writes. The top byte is widened first, as shifting it by 24 as an int could
// reach the sign bit.
uint32_t Get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Removes a socket file left at the path first, since bind fails on an existing name. Returns -1
// if binding or listening fails.
int ListenAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SetupPeer::SetupPeer(const std::string& runtime, Mode mode, uint32_t answerWindow)
    : path_(runtime + "/SETUPFX_DUMMY_APPLICATION_WINDOW"), mode_(mode), answer_(answerWindow) {
  // Needs root, as the child has to change its user. The other modes serve from a thread in this
  // process.
  if (mode == Mode::OtherUser) {
    // Another user's program on the same name: a child that gives up root.
    // It must reach the runtime folder through the case's own folder.
    ::chmod(fs::path(runtime).parent_path().c_str(), 0711);
    ::chmod(runtime.c_str(), 0777);
    // The child of a threaded process allocates nothing: the reply is made
    // before the fork.
    std::string reply;
    Put32(reply, answer_);
    other_ = ::fork();
    if (other_ == 0) {
      // The group goes first: after setuid the child no longer has the right to change it. _exit
      // skips the exit handlers inherited from the test process.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      int fd = ListenAt(path_);
      if (fd < 0) ::_exit(1);
      for (;;) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) ::_exit(1);
        char request[16];
        (void)::recv(c, request, sizeof request, 0);
        (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    }
    // Without it listening the case would try no other user's peer at all.
    struct stat st {};
    // The owner is checked as well as the type, so only a socket made by the child after its
    // change of user counts.
    const bool listening = stvtest::wait_while_working(
        [&] { return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == 65534; }, nullptr,
        std::chrono::milliseconds(10));
    if (!listening) ADD_FAILURE() << "the other user's peer does not listen at " << path_;
    return;
  }
  // Listening starts before the thread does, so a program started after this constructor can
  // connect at once.
  listen_ = ListenAt(path_);
  thread_ = std::thread([this] { Serve(); });
}

SetupPeer::~SetupPeer() {
  if (other_ > 0) {
    ::kill(other_, SIGKILL);
    int status = 0;
    ::waitpid(other_, &status, 0);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  // The thread must have ended before its socket is closed, or it could poll a descriptor number
  // that already means something else.
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) ::close(listen_);
  ::unlink(path_.c_str());
}

std::vector<SetupPeer::Request> SetupPeer::Requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// Takes one connection at a time: reads a request, records it, replies by mode and closes.
void SetupPeer::Serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stop_) return;
    }
    pollfd p{listen_, POLLIN, 0};
    // The 50 ms limit brings the loop back to check stop_ even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) continue;
    // One byte for the kind and three 32-bit values: 1 + 3 * 4 = 13.
    unsigned char request[13];
    size_t got = 0;
    // A stream may deliver a request in pieces, so it is gathered until 13 bytes are in, the other
    // side closes, or a second passes without data.
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 1000) <= 0) break;
      ssize_t n = ::recv(c, request + got, sizeof request - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == sizeof request) break;
    }
    // '?' marks a connection that sent nothing. Only a complete 'N' request gets its three values;
    // others are recorded with zeros.
    Request r{got > 0 ? static_cast<char>(request[0]) : '?', 0, 0, 0};
    if (r.kind == 'N' && got == 13) {
      r.message = Get32(request + 1);
      r.wParam = Get32(request + 5);
      r.lParam = Get32(request + 9);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Recorded before the reply, so whoever has seen the reply also finds the request in
      // Requests.
      requests_.push_back(r);
    }
    std::string reply;
    switch (mode_) {
      case Mode::Answer:
        // An 'N' request gets the window only when wParam is 2 and 0 otherwise; every other kind
        // gets the window.
        Put32(reply, r.kind == 'N' && r.wParam != 2 ? 0 : answer_);
        break;
      case Mode::Garbage:
        reply = "not a window id";
        break;
      case Mode::Silent:
        // Holds the connection past the builder's limit without a word.
        for (int i = 0; i < 60; ++i) {
          // Sixty rounds of 50 ms make three seconds, and stop_ is not checked meanwhile, so the
          // destructor may wait that long.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
      case Mode::OtherUser:
        break;
    }
    // If the other side has hung up, MSG_NOSIGNAL turns the SIGPIPE that would end the test
    // process into an error.
    if (!reply.empty()) (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

// The iconic window.

IconicWindow::IconicWindow() {
  // A connection of its own, apart from the toolkit's. Neither window is mapped; the state is
  // written by hand, as a window manager would do it.
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  id_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 200, 120, 1, 0, 0xFFFFFF);
  XStoreName(d, id_, "setup wizard stand-in");
  child_ = XCreateSimpleWindow(d, id_, 10, 10, 50, 20, 0, 0, 0xFFFFFF);
  Atom state = XInternAtom(d, "WM_STATE", False);
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
  long value[2] = {3, 0};  // IconicState, no icon window
  XChangeProperty(d, id_, state, state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(value), 2);
  // Makes sure the server has the window before another program is given its id.
  XSync(d, False);
}

// Destroying the outer window takes its child with it.
IconicWindow::~IconicWindow() {
  auto* d = static_cast<Display*>(display_);
  XDestroyWindow(d, id_);
  XCloseDisplay(d);
}

bool IconicWindow::Viewable() const {
  auto* d = static_cast<Display*>(display_);
  XSync(d, False);
  XWindowAttributes a;
  // IsViewable requires the window and all its ancestors to be mapped.
  return XGetWindowAttributes(d, id_, &a) != 0 && a.map_state == IsViewable;
}

bool IconicWindow::OnTop() const {
  auto* d = static_cast<Display*>(display_);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  bool top = false;
  // XQueryTree lists children from bottom to top, so the last one is uppermost.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0 && n > 0) top = children[n - 1] == id_;
  if (children != nullptr) XFree(children);
  return top;
}

}  // namespace kittest
