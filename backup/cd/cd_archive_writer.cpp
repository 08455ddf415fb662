// cd_archive_writer.cpp --- creating, writing, ending and renaming CD sessions; reading sectors back
#include "backup/cd/cd_archive_writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "backup/cd/cdrecord_grammar.h"
#include "backup/cd/iso9660_session.h"
#include "backup/archive/volume_format.h"
#include "backup/archive/volume_writer.h"

namespace backupmedia {
namespace {

// Presents a recordable CD as the file space that MultiFileArchiveWriter fills, one volume file
// per disc session. create() reads what the disc already holds, adds the new file to that
// directory, starts the recorder and sends the session header. The CDFile it returns passes data
// on to the recorder; its flush pads and ends the session, and deleting it lets create() run
// again. Recorded sectors are not altered, so rename adds a further small session whose directory
// points at the same data. state_, busy_, limit_ and written_ carry this sequence from call to
// call.
constexpr uint8_t kUnreadable = 1, kWriteFailure = 3, kMediumFull = 4, kBadName = 9,
                  kRecorderFailure = 10, kNotSupported = 14;
constexpr uint32_t kDescriptorSectors = 17;   // lead-in allowance behind the header
constexpr uint32_t kMinRunOut = 279;          // 300 sectors less the header
constexpr uint32_t kMaxRunOutPastData = 63;
constexpr uint32_t kRunOutPastAnnounced = 15;
constexpr uint32_t kFifoLowPercent = 25;
constexpr uint64_t kPaddingAllowance = 1048576;
// The size fields of ISO 9660 are 32 bits: the largest whole-sector size.
constexpr uint64_t kMaxFileBytes = 0xFFFFF800u;

uint32_t Sectors(uint64_t bytes) { return static_cast<uint32_t>((bytes + kCdSectorSize - 1) / kCdSectorSize); }

}  // namespace

// Holds no data of its own and calls back into the owner even from its destructor, so it must be
// deleted before the CDRArchiveWriter.
class CDRArchiveWriter::CDFile : public o_file {
 public:
  explicit CDFile(CDRArchiveWriter* owner) : owner_(owner) {}
  ~CDFile() override { owner_->Abandon(); }
  void write(const void* buffer, uint32_t count, uint32_t* done) override {
    *done = 0;
    if (status) return;
    owner_->WriteData(buffer, count, done, &status);
  }
  void flush() override {
    if (status) return;
    owner_->EndSession(&status);
  }

 private:
  CDRArchiveWriter* owner_;
};

CDRArchiveWriter::CDRArchiveWriter(const FXWString& folder, std::string device)
    : CDRWriter(folder, std::move(device)) {}

CDRArchiveWriter::~CDRArchiveWriter() {
  // Joined here, while the fifo monitor's object is still whole.
  WaitForExit();
}

// On a null return the reason is in status. A sizeHint of 0 offers the rest of the medium; any
// other value becomes the exact limit, and a hint larger than the free space is refused before
// anything is recorded.
o_file* CDRArchiveWriter::create(const char16_t* name, uint64_t sizeHint, uint32_t) {
  if (busy_) {
    status = kNotSupported;
    return nullptr;
  }
  state_ = kIdle;
  files_.clear();
  hasCurrent_ = false;
  CDFileInfo file = CDFileInfo::FromName(name ? std::u16string_view(name) : std::u16string_view());
  if (!file.valid()) {
    status = kRecorderFailure;
    return nullptr;
  }

  uint32_t capacity = kDefaultCapacity, lastTrack = 0, recordedEnd = 0;
  ReadMediumCapacity(&capacity);
  // A table of contents that cannot be read is no proof of a blank medium:
  // writing at 0 over recorded sessions would make an unreadable disc.
  if (!ReadTrackList(&lastTrack, &recordedEnd)) {
    status = kUnreadable;
    return nullptr;
  }
  uint32_t next = 0;
  if (recordedEnd != 0) {
    uint32_t last = 0;
    ReadMultisessionInfo(&last, &next);
    // Appending needs free room, a last session that starts at the last track of the table of
    // contents, and a next writable address behind it. Failing any of these, the disc is treated
    // as full, so the volume layer can ask for another.
    if (static_cast<uint64_t>(recordedEnd) + kMinFreeSectors > capacity || last != lastTrack || next <= last) {
      status = kMediumFull;
      return nullptr;
    }
    sessionStart_ = last;
    if (!ReadEarlierSession(last)) return nullptr;
  }

  sessionStart_ = next;
  if (next >= capacity || capacity - next < kMinFreeSectors) {
    status = kMediumFull;
    return nullptr;
  }
  // The subtraction is done in 32 bits and relies on the check above: kMinFreeSectors must not
  // drop below the header plus kDescriptorSectors, or the limit wraps to a huge value.
  uint64_t limit = static_cast<uint64_t>(capacity - next - kSessionHeaderSectors - kDescriptorSectors) * kCdSectorSize;
  if (limit > kMaxFileBytes) limit = kMaxFileBytes;
  if (sizeHint != 0) {
    if (sizeHint > limit) {
      status = kMediumFull;
      return nullptr;
    }
    limit = sizeHint;
  }
  limit_ = static_cast<uint32_t>(limit);
  written_ = 0;
  file.start = next + kSessionHeaderSectors;
  // The header goes out before the data, so the directory has to announce the limit as the size.
  // The real length is known only later, and rename records it.
  file.size = limit_;
  std::memcpy(file.date, timeStamp(), 7);
  EnterFile(&files_, file);
  current_ = file;
  hasCurrent_ = true;
  fifoLow_ = false;

  CDFile* out = new (std::nothrow) CDFile(this);
  if (!out) {
    status = status_no_memory;
    return nullptr;
  }
  if (!StartDataSession()) {
    delete out;
    status = kRecorderFailure;
    return nullptr;
  }
  if (!WriteSessionHeader(*this, sessionStart_, files_)) {
    // state_ is not yet kWriting, so Abandon, run by the delete below, would not wait for the
    // recorder; it has to be done here.
    WaitForExit();
    delete out;
    status = kWriteFailure;
    return nullptr;
  }
  state_ = kWriting;
  busy_ = true;
  status = 0;
  return out;
}

bool CDRArchiveWriter::ReadEarlierSession(uint32_t start) {
  std::vector<uint8_t> sectors(5 * kCdSectorSize);
  // ISO 9660 volume descriptors begin 16 sectors into a session. The sum is made in 64 bits so
  // that a start near the top of the range cannot wrap.
  if (static_cast<uint64_t>(start) + 16 + 5 > UINT32_MAX || !ReadSectors(sectors.data(), start + 16, 5)) {
    status = kUnreadable;
    return false;
  }
  status = ParseEarlierSession(sectors.data(), sectors.size(), start, &files_);
  return status == 0;
}

void CDRArchiveWriter::WriteData(const void* bytes, uint32_t length, uint32_t* written, uint8_t* fileStatus) {
  if (state_ != kWriting) {
    *fileStatus = kNotSupported;
    return;
  }
  // With limit_ 10000 and written_ 9000, a request for 4096 bytes sends 1000, and the next one
  // sends none and leaves the status at 0.
  uint32_t n = std::min(length, limit_ - written_);
  if (n == 0) return;  // the volume layer takes the short write as a full medium
  if (!WriteToChild(bytes, n)) {
    *fileStatus = kWriteFailure;
    return;
  }
  written_ += n;
  *written = n;
}

bool CDRArchiveWriter::WriteZeroSectors(uint32_t count) {
  static const uint8_t zeros[kCdSectorSize] = {};
  for (uint32_t i = 0; i < count; ++i)
    if (!WriteToChild(zeros, kCdSectorSize)) return false;
  return true;
}

void CDRArchiveWriter::EndSession(uint8_t* fileStatus) {
  if (state_ != kWriting) return;
  // Fills up the last sector: 5000 bytes in 2048-byte sectors leave a tail of 904, so 1144 zeros
  // follow. They are not added to written_, which stays the true file length.
  uint32_t tail = written_ % kCdSectorSize;
  if (tail != 0) {
    static const uint8_t zeros[kCdSectorSize] = {};
    if (!WriteToChild(zeros, kCdSectorSize - tail)) {
      *fileStatus = kWriteFailure;
      return;
    }
  }
  uint32_t data = Sectors(written_);
  // runOut counts sectors from the start of the data, not just the zeros. With 1000 data sectors
  // and a far larger limit it is 1063, giving 63 zero sectors; with a limit of exactly 1000 it is
  // 1015, giving 15; 100 of 100 is raised to 279, giving 179. It cannot fall below data, because
  // written_ never exceeds limit_.
  uint32_t runOut = std::min(Sectors(limit_) + kRunOutPastAnnounced, data + kMaxRunOutPastData);
  if (runOut < kMinRunOut) runOut = kMinRunOut;
  if (!WriteZeroSectors(runOut - data)) {
    *fileStatus = kWriteFailure;
    return;
  }
  if (WaitForExit()) {
    state_ = kEnded;
  } else {
    state_ = kIdle;
    *fileStatus = kWriteFailure;
  }
}

void CDRArchiveWriter::Abandon() {
  // Reached when the file is deleted without a successful flush. After a completed session state_
  // stays kEnded, which rename depends on.
  if (state_ == kWriting) {
    // The recorder ends the session with what it got.
    WaitForExit();
    state_ = kIdle;
  }
  busy_ = false;
}

void CDRArchiveWriter::delete_file(const char16_t*) { status = kNotSupported; }

// Works only for the file just written, after its session has ended. The new session holds a
// header and zeros; its entry keeps the old start but takes written_ as the size.
void CDRArchiveWriter::rename(const char16_t* oldName, const char16_t* newName) {
  CDFileInfo from = CDFileInfo::FromName(oldName ? std::u16string_view(oldName) : std::u16string_view());
  if (state_ != kEnded || !hasCurrent_ || !from.valid() || !from.SameName(current_)) {
    status = kNotSupported;
    return;
  }
  CDFileInfo to = CDFileInfo::FromName(newName ? std::u16string_view(newName) : std::u16string_view());
  if (!to.valid()) {
    status = kBadName;
    return;
  }
  if (to.SameName(current_)) {
    status = 0;
    return;
  }
  if ((limit_ - written_) / kCdSectorSize < kMinFreeSectors) {
    status = kMediumFull;
    return;
  }
  // Set before anything is recorded, so whether this attempt succeeds or fails, another rename is
  // refused until a new file has been written and ended.
  state_ = kIdle;
  files_.erase(current_);
  files_.erase(to);
  to.start = current_.start;
  to.size = written_;
  std::memcpy(to.date, timeStamp(), 7);
  files_.insert(to);
  current_ = to;

  uint32_t last = 0, next = 0;
  ReadMultisessionInfo(&last, &next);
  // The disc's last session must still be the one written here; otherwise the new directory would
  // be built on the wrong session.
  if (last != sessionStart_ || next <= last) {
    status = kMediumFull;
    return;
  }
  sessionStart_ = next;
  if (limit_ / kCdSectorSize < static_cast<uint64_t>(next - last) + kMinSessionSectors) {
    status = kMediumFull;
    return;
  }
  if (!StartDataSession()) {
    status = kRecorderFailure;
    return;
  }
  if (!WriteSessionHeader(*this, sessionStart_, files_) || !WriteZeroSectors(kMinRunOut)) {
    WaitForExit();
    status = kWriteFailure;
    return;
  }
  status = WaitForExit() ? 0 : kWriteFailure;
}

uint64_t CDRArchiveWriter::padding_allowance() {
  // Reading the flag also clears it, so a low fifo report grants the padding once, until
  // ReadOutput sees another low level.
  return fifoLow_.exchange(false) ? kPaddingAllowance : 0;
}

// Scans the recorder's output as it arrives. scanned marks where the next search begins, so a
// report split between two pieces is found once the rest is there, and a finished one is not
// counted twice.
void CDRArchiveWriter::ReadOutput() {
  size_t scanned = transcript().size();
  while (ReadMore()) {
    const std::string& t = transcript();
    for (;;) {
      size_t p = t.find("(fifo ", scanned);
      if (p == std::string::npos) {
        // Keep a report that may be cut at the end of this piece.
        size_t keep = t.rfind('(');
        scanned = (keep != std::string::npos && keep >= scanned && t.size() - keep < 16) ? keep : t.size();
        break;
      }
      uint32_t level = 0;
      size_t used = 0;
      if (MatchFifo(std::string_view(t).substr(p), &level, &used)) {
        // The latest report decides: 24 percent sets the flag, and a following 25 clears it again
        // if nobody has asked in between.
        fifoLow_ = level < kFifoLowPercent;
        scanned = p + used;
      } else if (t.size() - p < 16) {
        scanned = p;  // perhaps not all here yet
        break;
      } else {
        scanned = p + 1;
      }
    }
  }
}

bool CDRArchiveWriter::ReadSectors(void* buffer, uint32_t first, uint32_t count) {
  uint64_t end = static_cast<uint64_t>(first) + count;
  if (end > UINT32_MAX) return false;
  // The end is exclusive: first 16 with count 5 gives "sectors=16-21".
  std::string range = "sectors=" + std::to_string(first) + "-" + std::to_string(end);
  if (!Run({"readcd", device(), "-s", "f=-", range}, false, true)) return false;
  size_t mark = transcript().size();
  // A successful exit is not enough; the output must have exactly the expected length, or buffer
  // is left untouched. The sector bytes are cut from the transcript in either case.
  bool ok = WaitForExit() && transcript().size() - mark == static_cast<uint64_t>(count) * kCdSectorSize;
  if (ok) std::memcpy(buffer, transcript().data() + mark, static_cast<size_t>(count) * kCdSectorSize);
  TruncateTranscript(mark);
  return ok;
}

MultiFileArchiveWriter* CreateCDArchiveWriter(const FXWString& folder, const std::string& device,
                                              const char16_t* prefix, const char16_t* extension,
                                              NextVolumeCallback* callback) {
  CDRArchiveWriter* space = new (std::nothrow) CDRArchiveWriter(folder, device);
  if (!space) return nullptr;
  MultiFileArchiveWriter* writer =
      new (std::nothrow) MultiFileArchiveWriter(space, prefix, extension, callback, kFillEachMedium);
  // The writer owns the space once constructed, so it is deleted here only if no writer came to
  // be. A writer whose constructor failed is still returned, with the failure in its status.
  if (!writer) delete space;
  return writer;
}

}  // namespace backupmedia
