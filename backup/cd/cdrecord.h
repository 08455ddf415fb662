// cdrecord.h --- backupmedia::CDRecord: runs one recorder program with pipes and keeps its transcript
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library/fxwstring.h"

namespace backupmedia {

// Starts `cdrecord` or `readcd` from the recorder folder, one program at a
// time, with its output (and optionally its input) on pipes. Everything
// started and read is kept in the transcript, which only grows; scanners read
// the output line by line as it arrives. Never throws.
class CDRecord {
 public:
  // `folder` holds the recorder programs; a backslash is always appended.
  explicit CDRecord(const FXWString& folder);
  // Ends a program that is still running (WaitForExit).
  virtual ~CDRecord();
  CDRecord(const CDRecord&) = delete;
  CDRecord& operator=(const CDRecord&) = delete;

  // Starts args[0] + ".exe" from the folder with `args` as its argument
  // vector (no shell). `inputPipe`: feed standard input with WriteToChild
  // while a reader thread runs ReadOutput; else input is the null device and
  // the caller scans. `binary`: error output is dropped and no newline is
  // added to the transcript. False when a program is already running or the
  // start failed (the transcript then holds the system's text for the error).
  bool Run(const std::vector<std::string>& args, bool inputPipe, bool binary);
  // True only when every byte reached the program's input.
  bool WriteToChild(const void* bytes, uint32_t length);
  // Ends the run: reads or joins the rest of the output, waits for the
  // program. True when it exited with code 0; false when nothing runs.
  bool WaitForExit();

  // Scanning: the line start and cursor go to the end of the transcript.
  void ResetScan();
  // Appends up to 4096 more bytes of output when the cursor is at the end;
  // at the end of the output sets the end flag and appends a newline.
  void FillScan();
  // False at the end of the output; else the line start becomes the cursor.
  bool NextToken();
  // The first decimal number from the line start (saturates at 2^32 - 1).
  uint32_t TokenNumber();
  // The next whole output line (without its newline), read as far as needed.
  bool NextLine(std::string_view* line);
  // Reads the rest of the output into the transcript.
  void ReadAll();

  const std::string& transcript() const { return transcript_; }
  const FXWString& folder() const { return folder_; }
  const std::string& ansiFolder() const { return ansiFolder_; }
  bool running() const { return pid_ >= 0; }

 protected:
  // The reader thread's work while the input is a pipe.
  virtual void ReadOutput() { ReadAll(); }
  // Cuts the transcript back (after binary data has been taken out of it).
  void TruncateTranscript(size_t length);
  bool outputEnded() const { return endOfOutput_; }
  // Moves the cursor to the end and appends the next piece of output; false
  // at the end of the output. For monitors that do not read by lines.
  bool ReadMore() {
    cursor_ = transcript_.size();
    FillScan();
    return !endOfOutput_;
  }
  size_t cursor() const { return cursor_; }

 private:
  std::string transcript_;
  size_t lineStart_ = 0;
  size_t cursor_ = 0;
  bool endOfOutput_ = false;
  FXWString folder_;
  std::string ansiFolder_;
  int input_ = -1;
  int output_ = -1;
  int pid_ = -1;
  std::thread reader_;
};

}  // namespace backupmedia
