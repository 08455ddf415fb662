// cdrecord.cpp --- starting a recorder program, feeding it, reading and scanning its output
#include "backup/cd/cdrecord.h"

#include "host/restart.h"
#include "platform/win32/codepage.h"
#include "platform/win32/process_pipes.h"

namespace backupmedia {
namespace {

// Runs one external program at a time over pipes and collects what it prints in a single growing
// transcript. Run starts the child; from then on either a reader thread fills the transcript while
// the caller feeds input, or the caller pulls output through NextLine and FillScan. WaitForExit
// closes both kinds of run and makes the object ready for the next. The cursor and line start are
// offsets into the transcript, so they survive its reallocation.
constexpr uint32_t kReadPiece = 4096;

}  // namespace

CDRecord::CDRecord(const FXWString& folder) : folder_(folder) {
  folder_.append(u'\\');
  // The ANSI form is what Windows 9x starts programs with; a folder the code
  // page cannot hold in MAX_PATH bytes has none.
  char ansi[260];
  int n = WideCharToMultiByte(CP_ACP, 0, folder_.text(), folder_.length(), ansi, sizeof ansi,
                              nullptr, nullptr);
  if (n > 0) ansiFolder_.assign(ansi, static_cast<size_t>(n));
}

// A subclass that overrides ReadOutput has to end the run in its own destructor: here its members
// are already destroyed while the reader thread could still be using them.
CDRecord::~CDRecord() { WaitForExit(); }

bool CDRecord::Run(const std::vector<std::string>& args, bool inputPipe, bool binary) {
  if (pid_ >= 0 || args.empty()) return false;

  std::string path = ansiFolder_ + args[0] + ".exe";
  transcript_ += "> " + path;
  for (size_t i = 1; i < args.size(); ++i) transcript_ += " " + args[i];
  transcript_ += '\n';
  ResetScan();
  // Must follow ResetScan, which clears the flag. Setting it for a binary run makes FillScan
  // return without reading and keeps WaitForExit from adding a newline.
  endOfOutput_ = binary;

  std::u16string program;
  if (is_win9x()) {
    program = win32::AnsiToWide(path.c_str());
  } else {
    program.assign(folder_.text(), static_cast<size_t>(folder_.length()));
    for (unsigned char c : args[0]) program += static_cast<char16_t>(c);
    program += u".exe";
  }

  win32::PipedChild child;
  std::string failure;
  if (!win32::StartPipedProcess(program, args, inputPipe, binary, &child, &failure)) {
    transcript_ += failure + "\n";
    return false;
  }
  pid_ = child.pid;
  output_ = child.output;
  input_ = child.input;
  if (inputPipe) {
    try {
      reader_ = std::thread([this] { ReadOutput(); });
    } catch (...) {
      // Without a reader the child could block on a full output pipe.
      win32::ClosePipe(input_);
      // The input is closed first so the child sees the end of its data; then its output is
      // drained, and only then is it waited for.
      input_ = -1;
      ReadAll();
      win32::ClosePipe(output_);
      output_ = -1;
      uint32_t code;
      win32::WaitProcess(pid_, &code);
      pid_ = -1;
      transcript_ += "Not enough memory\n";
      return false;
    }
  }
  return true;
}

bool CDRecord::WriteToChild(const void* bytes, uint32_t length) {
  if (input_ < 0) return false;
  return length == 0 || win32::WritePipe(input_, bytes, length);
}

bool CDRecord::WaitForExit() {
  if (pid_ < 0) return false;
  if (input_ < 0 && !reader_.joinable()) {
    // Draining comes before the wait, since a child blocked on a full output pipe would not exit.
    ReadAll();
  } else {
    // Closing the input tells the program its data has ended.
    win32::ClosePipe(input_);
    input_ = -1;
    if (reader_.joinable()) reader_.join();
  }
  win32::ClosePipe(output_);
  output_ = -1;
  uint32_t code = 0;
  bool ok = win32::WaitProcess(pid_, &code) && code == 0;
  pid_ = -1;
  // FillScan has already added this newline if a scanner reached the end of the output.
  if (!endOfOutput_) transcript_ += '\n';
  ResetScan();
  return ok;
}

void CDRecord::ResetScan() {
  lineStart_ = cursor_ = transcript_.size();
  endOfOutput_ = false;
}

void CDRecord::FillScan() {
  if (cursor_ < transcript_.size() || endOfOutput_) return;
  char piece[kReadPiece];
  uint32_t got = 0;
  if (output_ >= 0 && win32::ReadPipe(output_, piece, sizeof piece, &got) && got > 0) {
    transcript_.append(piece, got);
  } else {
    endOfOutput_ = true;
    transcript_ += '\n';
  }
}

bool CDRecord::NextToken() {
  if (endOfOutput_ && cursor_ >= transcript_.size()) return false;
  lineStart_ = cursor_;
  return true;
}

uint32_t CDRecord::TokenNumber() {
  size_t i = lineStart_;
  while (i < transcript_.size() && (transcript_[i] < '0' || transcript_[i] > '9')) ++i;
  uint64_t value = 0;
  for (; i < transcript_.size() && transcript_[i] >= '0' && transcript_[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(transcript_[i] - '0');
    // Clamping at each digit keeps the next multiplication by ten well inside 64 bits, however
    // long the number is.
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

// The view points into the transcript, so it is good only until more output is appended. Output
// ending in a newline yields one last empty line, because FillScan adds its own newline at the
// end.
bool CDRecord::NextLine(std::string_view* line) {
  for (;;) {
    FillScan();
    if (!NextToken()) return false;
    if (cursor_ < transcript_.size()) break;
  }
  for (;;) {
    size_t nl = transcript_.find('\n', cursor_);
    if (nl != std::string::npos) {
      cursor_ = nl + 1;
      break;
    }
    // Moving to the end makes FillScan read, and the next search covers just the new piece;
    // lineStart_ still marks where the line began.
    cursor_ = transcript_.size();
    FillScan();  // at the end of the output this appends the closing newline
  }
  *line = std::string_view(transcript_).substr(lineStart_, cursor_ - 1 - lineStart_);
  return true;
}

void CDRecord::ReadAll() {
  char piece[kReadPiece];
  uint32_t got = 0;
  while (output_ >= 0 && win32::ReadPipe(output_, piece, sizeof piece, &got) && got > 0)
    transcript_.append(piece, got);
}

void CDRecord::TruncateTranscript(size_t length) {
  if (length < transcript_.size()) transcript_.resize(length);
  // The old offsets could lie past the shortened end, so scanning restarts there.
  ResetScan();
}

}  // namespace backupmedia
