// The wizard's archive holder and media questions without a display: opening
// plain, protected and split archives written by the archive writer, handing
// them to the engine and closing them; truncated and missing archives; the
// questions asked when a volume is missing or a medium fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/wizard/archive_holder.h"
#include "app/commit/media_prompt.h"
#include "app/texts/password_text.h"
#include "app/application/tallowin_app.h"
#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/command/session.h"
#include "host/win32_dir.h"
#include "library/locale_format.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/temp_dir.h"
#include "tests/app/support/tallowin_test_app.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box.h"

namespace fs = std::filesystem;

namespace {

// Drives ArchiveHolder and MediaPrompt against real archives, with a prompt that records questions
// in place of a dialog. The suite writes one disk image and three archives of it once; each case
// then gets its own engine session, prompt and opened folder. A protected archive goes through
// open, checkPassword, unlock and close, and the engine knows it only from unlock on. The
// application and the flag mediaIsRemovable are shared by the whole process, so cases set them
// before use. The plain tests at the end check names, passwords and question texts without an
// archive.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string utf8(const FXWString& text) { return text.toUtf8(); }

// The same seed gives the same bytes in each run. Such bytes hardly compress, so a large file of
// them keeps its size in an archive.
std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245 + 12345;
    // The low bits of this generator repeat after a few steps, so the byte is taken from bits 16
    // to 23.
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// Records every question and answers with the button the test chose.
class RecordingPrompt : public MediaPrompt {
 public:
  using MediaPrompt::MediaPrompt;
  std::vector<MediaQuestion> asked;
  FX::FXuint answer = mb::kCancel;

 protected:
  // Takes the place of the message box, so no display is needed; the question is copied and can be
  // looked at after the call.
  FX::FXuint ask(FX::FXWindow*, const MediaQuestion& question) override {
    asked.push_back(question);
    return answer;
  }
};

// One object for the whole process: what a case changes in it is still there for the next one.
TallowinApp* application() { return stvtest::tallowin_app(); }

// The result is null when the writer could not be made; the suite's set-up stops on that.
volcore::BackupImageBuilderImp* plainBuilder(const std::string& prefix) {
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(prefix).c_str(), u".vkz", nullptr, 0);
  return writer != nullptr ? volcore::CreateBackupImageBuilder(writer) : nullptr;
}

class ArchiveHolding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The big file of noise fills several volumes of the split archive, which the cases on volumes
    // need; the disk itself is only a source and is written once.
    dir_ = new stvtest::TempDir;
    disk_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), 16 << 20, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                                              .files = {stvtest::File("BIG.BIN", noise(1200000, 7)),
                                                        stvtest::File("README.TXT", "short")}}},
    }));
    // This session ends with the function, before a case starts its own on the same disk.
    sessiontest::Session session({disk_->path});
    const struct {
      std::string prefix;
      volcore::BackupImageBuilderImp* (*make)(const std::string&);
    } archives[] = {
        {"plain", plainBuilder},
        {"locked", [](const std::string& p) { return sessiontest::newArchiveBuilder(p, 0); }},
        {"split", [](const std::string& p) { return sessiontest::newArchiveBuilder(p, 300000); }},
    };
    // Each archive needs the partition selected anew before its builder is handed over. A failed
    // ASSERT leaves the function, so the archives after it are not written.
    for (const auto& a : archives) {
      ASSERT_EQ(sessiontest::selectPartition(1), 0);
      engineCommand(81, 1);
      volcore::BackupImageBuilderImp* builder = a.make(dir_->file(a.prefix));
      ASSERT_NE(builder, nullptr) << a.prefix;
      // The engine takes its arguments as numbers, so the builder travels as the value of its
      // pointer.
      engineCommand(77, reinterpret_cast<uintptr_t>(builder));
      ASSERT_EQ(engineQuery(88), 0u) << a.prefix;
      engineCommand(16, 0);
    }
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete dir_;
  }

  void SetUp() override {
    app = application();
    auto* prompt = new RecordingPrompt(app);
    // The application owns the prompt; prompt_ is only borrowed and holds until the next case puts
    // another prompt in.
    app->mediaPrompt.reset(prompt);
    prompt_ = prompt;
    // Both values outlive a case. Without setting them here, the result of one case would depend
    // on the one before it.
    app->mediaRequestCancelled = 0;
    mediaIsRemovable = 0;
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_->path});
    folder_.reset(get_current_dir()->open_dir(u16(dir_->path()).c_str()));
    ASSERT_NE(folder_, nullptr);
  }
  void TearDown() override {
    folder_.reset();
    session_.reset();
    mediaIsRemovable = 1;
  }

  // The archive computers the engine has besides the local one.
  static int archiveComputers() {
    // Counting moves the engine's current computer along, so a case that wants to look at the
    // archive's own computer must do so before it counts.
    int count = 0;
    engineCommand(27, 0);
    for (engineCommand(5, 0); engineQuery(5) != 0 && engineQuery(88) == 0; engineCommand(5, 0)) ++count;
    engineCommand(6, 0);
    return count;
  }

  static std::vector<std::string> volumes(const std::string& stem) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_->path()))
      if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorted, split.vkz comes before split1.vkz, because
    // '.' is less than a digit.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Static, since they are made once for the suite, before an object of the fixture exists; freed
  // in TearDownTestSuite.
  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* disk_;
  TallowinApp* app = nullptr;
  RecordingPrompt* prompt_ = nullptr;
  std::unique_ptr<sessiontest::Session> session_;
  std::unique_ptr<rio_dir> folder_;
};

stvtest::TempDir* ArchiveHolding::dir_ = nullptr;
stvtest::DiskImage* ArchiveHolding::disk_ = nullptr;

TEST_F(ArchiveHolding, PlainArchiveOpensInTheEngineAndCloses) {
  ArchiveHolder holder(app);
  ASSERT_TRUE(holder.open(folder_.get(), FXWString(u"plain.vkz")));
  EXPECT_EQ(holder.opened, 1);
  // An archive without a password is handed to the engine by open itself, so there is no password
  // to check and unlock has nothing left to do but agree.
  EXPECT_EQ(holder.passwordPending, 0);
  EXPECT_NE(engineQuery(5), 0u) << "the archive's computer is current";
  engineCommand(31, 1);
  engineCommand(29, 1);
  EXPECT_EQ(engineQuery(88), 0u) << "its partition is there";
  EXPECT_FALSE(holder.checkPassword(FXWString(u"anything"))) << "nothing is pending";
  EXPECT_TRUE(holder.unlock());
  holder.close();
  EXPECT_EQ(archiveComputers(), 0);
  EXPECT_TRUE(prompt_->asked.empty());
}

TEST_F(ArchiveHolding, ProtectedArchiveWaitsForItsPassword) {
  ArchiveHolder holder(app);
  ASSERT_TRUE(holder.open(folder_.get(), FXWString(u"locked.vkz")));
  EXPECT_EQ(holder.opened, 0);
  // Opening succeeds, but the holder is in a state between: pending and not yet opened. The engine
  // is first told in unlock.
  EXPECT_EQ(holder.passwordPending, 1);
  EXPECT_EQ(archiveComputers(), 0) << "nothing reaches the engine before the password";
  EXPECT_FALSE(holder.checkPassword(FXWString()));
  // Upper and lower case differ in a password. The refused tries leave the archive pending, so the
  // right password is still taken after them.
  EXPECT_FALSE(holder.checkPassword(FXWString(u"S3CRET")));
  EXPECT_FALSE(holder.checkPassword(FXWString(std::u16string(300, u'x').c_str()))) << "longer than the record";
  EXPECT_TRUE(holder.checkPassword(FXWString(u"s3cret")));
  ASSERT_TRUE(holder.unlock());
  EXPECT_EQ(holder.opened, 1);
  EXPECT_EQ(archiveComputers(), 1);
  EXPECT_TRUE(holder.unlock()) << "a second unlock hands nothing over again";
  EXPECT_EQ(archiveComputers(), 1);
  holder.close();
  EXPECT_EQ(archiveComputers(), 0);
}

// The reader of an archive that was never unlocked belongs to the holder
// alone; the sanitizer's leak check sees it freed.
TEST_F(ArchiveHolding, ProtectedArchiveLeftLockedIsFreed) {
  auto holder = std::make_unique<ArchiveHolder>(app);
  ASSERT_TRUE(holder->open(folder_.get(), FXWString(u"locked.vkz")));
  holder->close();
  // The holder is destroyed before the count, so both close and the destructor have run by then.
  holder.reset();
  EXPECT_EQ(archiveComputers(), 0);
}

TEST_F(ArchiveHolding, SplitArchiveOpensFromAnyVolume) {
  const std::vector<std::string> names = volumes("split");
  ASSERT_GT(names.size(), 2u);
  // After sorting, the front is split.vkz, the last volume, and the back is one with a number:
  // opening is tried from both ends of the set.
  for (const std::string& name : {names.front(), names.back()}) {
    ArchiveHolder holder(app);
    ASSERT_TRUE(holder.open(folder_.get(), FXWString::fromUtf8(name))) << name;
    ASSERT_TRUE(holder.checkPassword(FXWString(u"s3cret"))) << name;
    ASSERT_TRUE(holder.unlock());
    EXPECT_EQ(archiveComputers(), 1) << name;
    holder.close();
  }
  EXPECT_TRUE(prompt_->asked.empty());
}

TEST_F(ArchiveHolding, TruncatedAndMissingArchivesDoNotOpen) {
  const std::string cut = dir_->file("cut.vkz");
  fs::copy_file(dir_->file("plain.vkz"), cut, fs::copy_options::overwrite_existing);
  // Half of the file is left, so the name exists but the archive's end is missing; the other two
  // names are not there at all, one of them without an extension.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  for (const char16_t* name : {u"cut.vkz", u"absent.vkz", u"absent"}) {
    ArchiveHolder holder(app);
    EXPECT_FALSE(holder.open(folder_.get(), FXWString(name)));
    // A failed opening leaves no reader behind in the holder.
    EXPECT_EQ(holder.reader, nullptr);
  }
  EXPECT_EQ(archiveComputers(), 0);
}

// A split archive whose last volume is gone: the user is asked for it, and
// Cancel ends the opening and marks the request cancelled.
TEST_F(ArchiveHolding, MissingLastVolumeIsAskedFor) {
  // The copy lies in a folder of its own, so that the last volume in the suite's folder cannot be
  // found in its place.
  const std::string copy = dir_->file("part");
  fs::create_directories(copy);
  // The last volume is the one without a number.
  for (const std::string& name : volumes("split"))
    if (name != "split.vkz") fs::copy_file(dir_->file(name), copy + "/" + name);
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(u16(copy).c_str()));
  for (const uint8_t removable : {0, 1}) {
    mediaIsRemovable = removable;
    prompt_->asked.clear();
    // The first round leaves a 1 here; without clearing it the second round would pass even if
    // nothing had set it.
    app->mediaRequestCancelled = 0;
    ArchiveHolder holder(app);
    EXPECT_FALSE(holder.open(folder.get(), FXWString(u"split1.vkz")));
    // Exactly one question: the recording prompt answers Cancel, which must not lead to a second
    // try. ASSERT, because the first entry is read next.
    ASSERT_EQ(prompt_->asked.size(), 1u);
    const MediaQuestion& q = prompt_->asked[0];
    EXPECT_EQ(q.buttons, mb::kRetry | mb::kCancel);
    EXPECT_EQ(app->mediaRequestCancelled, 1);
    // The same missing file is told in two ways: on removable media the wrong medium may be in the
    // drive, so it is information; on a fixed disk it is an error with the status text first.
    if (removable) {
      EXPECT_EQ(q.kind, MSG_INFORMATION);
      EXPECT_EQ(utf8(q.text).rfind("Cannot find the necessary file on the media.", 0), 0u) << utf8(q.text);
    } else {
      EXPECT_EQ(q.kind, MSG_ERROR);
      EXPECT_EQ(utf8(q.text).rfind("Error opening the file. \n\nPlease press <bold>Retry</bold> to try again", 0), 0u)
          << utf8(q.text);
    }
  }
}

// The extension keeps its dot, and prefix and extension together give the name again. Only the
// last dot counts, even in a folder's name: "D:\x.y\name" is cut after "D:\x".
TEST(ArchiveNames, SplitAtLastDot) {
  const struct {
    const char16_t* name;
    const char* prefix;
    const char* extension;
  } cases[] = {
      {u"backup.vkz", "backup", ".vkz"},   {u"backup", "backup", ""},     {u"a.b.vkz", "a.b", ".vkz"},
      {u"archive.", "archive", "."},       {u".vkz", "", ".vkz"},         {u"", "", ""},
      {u"D:\\x.y\\name", "D:\\x", ".y\\name"},
  };
  for (const auto& c : cases) {
    // Both start with old contents, so that an empty result shows it was written and not just left
    // alone. The extension is passed before the prefix.
    FXWString prefix(u"old"), extension(u"old");
    EXPECT_TRUE(splitAtLastDot(FXWString(c.name), extension, prefix));
    EXPECT_EQ(utf8(prefix), c.prefix) << utf8(FXWString(c.name));
    EXPECT_EQ(utf8(extension), c.extension) << utf8(FXWString(c.name));
  }
}

TEST(ArchiveNames, FailureTextShowsThePathAsWritten) {
  stvtest::install_ui_catalogue();
  // The folder part and the tag in the name both go into a text with mark-up; the zero-width space
  // after '<' keeps the tag from being read as one.
  const FXWString path(u"Z:\\tmp\\<bold>x.vkz");
  const std::string corrupted = utf8(archiveOpenFailureText(path, true));
  const std::string missing = utf8(archiveOpenFailureText(path, false));
  EXPECT_EQ(corrupted.rfind("Image archive Z:\\tmp\\<\u200bbold>x.vkz is corrupted.", 0), 0u) << corrupted;
  EXPECT_EQ(missing.rfind("Image archive Z:\\tmp\\<\u200bbold>x.vkz does not exist.", 0), 0u) << missing;
}

TEST(ArchiveNames, PasswordBytesFitTheRecord) {
  char buffer[256];
  EXPECT_EQ(codePageBytes(FXWString(u"s3cret"), buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "s3cret");
  EXPECT_EQ(codePageBytes(FXWString(u"Gr\u00fc\u00dfe"), buffer, sizeof buffer), 5) << "one byte per character";
  EXPECT_EQ(codePageBytes(FXWString(), buffer, sizeof buffer), 0);
  // 255 bytes and the closing zero fill the 256 of the buffer. One character more is refused with
  // -1 and not cut short.
  EXPECT_EQ(codePageBytes(FXWString(std::u16string(255, u'p').c_str()), buffer, sizeof buffer), 255);
  EXPECT_EQ(codePageBytes(FXWString(std::u16string(256, u'p').c_str()), buffer, sizeof buffer), -1);
  // The whole buffer is compared, so nothing of the refused password or of the earlier ones may
  // remain in it.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0')) << "a refused text is wiped";
}

TEST(MediaQuestions, StatusTexts) {
  stvtest::install_ui_catalogue();
  // Indexed by status. The texts end with a space because a question goes on after them, as in
  // "Error writing the file. A possible reason".
  const char* texts[] = {"",
                         "Error reading the file. ",
                         "The end of the file was encountered. ",
                         "Error writing the file. ",
                         "Disk is full. ",
                         "Error seeking in the file. ",
                         "Not enough virtual memory or paging file quota is available to complete the operation. ",
                         "Error opening the file. ",
                         "Error deleting the file. ",
                         "Error renaming the file. ",
                         "Error creating the file. ",
                         "The drive is not ready. ",
                         "The file is read-only. ",
                         "The file is corrupted. ",
                         "The file is unsupported. ",
                         "Canceled. ",
                         "Unknown error occurred. "};
  for (int status = 0; status <= 16; ++status) EXPECT_EQ(utf8(mediaStatusText(status)), texts[status]) << status;
  // A status past the table gets the same text as 16.
  EXPECT_EQ(utf8(mediaStatusText(255)), "Unknown error occurred. ");
}

TEST(MediaQuestions, QuestionByMediumAndStatus) {
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  // Status 0 is a plain request for the next disk, with OK and a title of its own; the failures
  // offer Retry instead. Only a missing file on removable media (7) is information, the other
  // failures are errors.
  const struct {
    uint8_t status;
    bool removable;
    uint8_t kind;
    uint32_t title;
    FX::FXuint goOn;
    const char* begins;
  } cases[] = {
      {0, true, MSG_INFORMATION, 859, mb::kOk, "Please insert disk 7. Press <bold>OK</bold>"},
      {7, true, MSG_INFORMATION, 0, mb::kRetry, "Cannot find the necessary file on the media. Please make sure you "
                                                "have inserted the correct media marked <bold>Volume 7</bold>"},
      {3, true, MSG_ERROR, 0, mb::kRetry, "Error writing the file. A possible reason may be poor media quality.\n\n"
                                          "Please press <bold>Retry</bold> to continue with Volume 7"},
      {4, false, MSG_ERROR, 0, mb::kRetry, "Disk is full. You must free additional disk space to continue."},
      {20, false, MSG_ERROR, 0, mb::kRetry, "Unknown error occurred. \n\nPlease press <bold>Retry</bold> to try"},
  };
  for (const auto& c : cases) {
    // The 7 is the volume's number, which the texts show as "disk 7" or "Volume 7"; the status
    // text is passed in, as the caller may have it from elsewhere.
    const MediaQuestion q = mediaQuestion(7, c.status, c.removable, mediaStatusText(c.status));
    EXPECT_EQ(q.kind, c.kind) << int(c.status);
    EXPECT_EQ(q.titleMessage, c.title) << int(c.status);
    EXPECT_EQ(q.goOn, c.goOn) << int(c.status);
    EXPECT_EQ(q.buttons, c.goOn | mb::kCancel) << int(c.status);
    EXPECT_EQ(utf8(q.text).rfind(c.begins, 0), 0u) << utf8(q.text);
  }
}

// Fixed media get new volume files without a question; a wizard started by
// a start command answers a request with cancel, without one.
TEST(MediaQuestions, WhenNobodyIsAsked) {
  TallowinApp* app = application();
  RecordingPrompt prompt(app);
  prompt.answer = mb::kOk;
  mediaIsRemovable = 0;
  // On fixed media the answer is yes at once. The prompt would have said OK as well, so only the
  // empty list shows that it was not asked.
  EXPECT_TRUE(prompt.askNextVolume(2, 0));
  EXPECT_TRUE(prompt.asked.empty());
  mediaIsRemovable = 1;
  app->mediaRequestCancelled = 0;
  EXPECT_TRUE(prompt.askNextVolume(2, 0));
  ASSERT_EQ(prompt.asked.size(), 1u);
  // A question answered with OK leaves the mark alone; only Cancel sets it, and the result is then
  // false.
  EXPECT_EQ(app->mediaRequestCancelled, 0);
  prompt.answer = mb::kCancel;
  EXPECT_FALSE(prompt.askNextVolume(3, 0));
  EXPECT_EQ(app->mediaRequestCancelled, 1);
  // The application lives on after this case, so the mark is taken back.
  app->mediaRequestCancelled = 0;
}

}  // namespace
