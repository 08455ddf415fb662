// volume.h --- vol_handler: the engine's view of the operating system's volume on a partition
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace volcore {

class partition_holder;

// Lock kinds held in lockState.
inline constexpr uint32_t kLockExclusive = 0x01;
inline constexpr uint32_t kLockShared = 0x02;
inline constexpr uint32_t kLockForced = 0x04;  // went on without a real lock

// Abstract volume handler. A copy made for the baseline tree is a `twin`: the
// two share ignoreLock and lockState, and only the last one closes the volume.
class vol_handler {
 public:
  virtual ~vol_handler() = default;
  virtual vol_handler* clone() = 0;
  virtual void* volumeHandle() = 0;
  virtual uint32_t volumeNumber() = 0;
  virtual uint8_t letter() = 0;
  virtual void setLetter(uint8_t letter) = 0;
  virtual bool isMounted() = 0;
  virtual void close() = 0;
  virtual bool createVolume(partition_holder* partition) = 0;
  virtual void deleteVolume() = 0;
  // The library's block of files open on the volume, as many bytes as it
  // gave (layout at DiskIoQuestionHook); empty when none.
  virtual std::vector<uint8_t> openedFiles() = 0;
  virtual uint64_t volumeStats() = 0;
  virtual bool lockShared() = 0;
  virtual bool lockExclusive() = 0;
  virtual bool applyLetter() = 0;
  virtual bool dismount() = 0;
  virtual bool unlock() = 0;
  virtual void clear() = 0;
  // The user chose to write the volume while it is in use: the system is
  // told, so that it lets those writes through.
  virtual void allowWriteInUse() {}

  bool ignoreLock = false;  // the user chose to go on without a lock
  uint32_t lockState = 0;   // kLock* bits
  vol_handler* twin = nullptr;
};

}  // namespace volcore
