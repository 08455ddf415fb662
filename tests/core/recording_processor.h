// recording_processor.h --- a processor that logs each call, for the operation engine's tests
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generic/fs.h"
#include "generic/iface.h"

namespace coretest {

using namespace volcore;

// What a recording processor of one kind does; reset per test.
struct KindBehaviour {
  bool notMine = false;                  // Open throws InvalidFileSystem
  const ErrorEntry* damaged = nullptr;   // Open throws ErrorInSuperblock with this
  bool labelNeedsResize = false;         // SetVolumeLabel throws ResizeRequired
  bool labelWritesThenFails = false;     // SetVolumeLabel writes a sector, then "Write error"
  std::function<void()> onCopy;          // runs inside CopyFrom
};

inline std::vector<std::string> gLog;
inline std::map<uint8_t, KindBehaviour> gBehaviour;

// Logs "<kind>:<operation>" for every virtual call.
class RecordingProcessor : public FSProcessor {
 public:
  explicit RecordingProcessor(uint8_t kind) : kind_(kind) {}
  uint8_t GetType() const override { return kind_; }
  void Open() override {
    Log("Open");
    const KindBehaviour& b = gBehaviour[kind_];
    if (b.notMine) throw InvalidFileSystem();
    if (b.damaged) throw ErrorInSuperblock(*b.damaged);
    blockCount = sectorCount;
  }
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override {
    Log(std::string("Check") + (quick ? " quick" : " full") + (fromImage ? " image" : "") +
        (cached ? " cached" : ""));
  }
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override {
    Log(std::string("CalculateParameters") + (source ? " with source" : ""));
    blockCount = sectorCount;
  }
  void CopyFrom(FSProcessor& source) override {
    Log("CopyFrom");
    if (gBehaviour[kind_].onCopy) gBehaviour[kind_].onCopy();
  }
  void Format() override { Log("Format"); }
  void CopyUsedSectors(FSProcessor& output) override {
    Log("CopyUsedSectors to " + std::to_string(output.GetType()));
  }
  void FinishRestore(const FormatParameters&) override { Log("FinishRestore"); }
  void SavePartitionInfo(PartitionInformation& out) override {
    Log("Save");
    FSProcessor::SavePartitionInfo(out);
  }
  void LoadPartitionInfo(const PartitionInformation& in) override {
    Log("Load");
    FSProcessor::LoadPartitionInfo(in);
  }
  void SetVolumeLabel(const FormatParameters& params) override {
    Log("SetVolumeLabel");
    const KindBehaviour& b = gBehaviour[kind_];
    if (b.labelNeedsResize) throw ResizeRequired();
    if (b.labelWritesThenFails) {
      uint8_t sector[512] = {};
      WriteSectors(0, 1, sector);
      throw Error(ErrWrite);
    }
    std::memcpy(label, params.label, sizeof label);
  }
  void GetSnapshotMap(NumberArray&, Bitmap&) override { Log("GetSnapshotMap"); }

 private:
  void Log(const std::string& what) { gLog.push_back(std::to_string(kind_) + ":" + what); }
  uint8_t kind_;
};

template <uint8_t Kind>
FSProcessor* CreateRecording() {
  return new RecordingProcessor(Kind);
}

// Fills every creator slot: 0 the real no-file-system processor, 1..7
// recording processors, 8 empty; clears the log and behaviours.
void InstallRecordingCreators();

}  // namespace coretest
