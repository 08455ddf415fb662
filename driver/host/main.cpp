// main.cpp --- svxdrv: the virtual-disk driver run over the ring-0 layer
//
//   svxdrv dump PREFIX EXT ITEM OUT
//
// Loads the driver as Windows would (Sys_Critical_Init, Sys_Dynamic_Device_Init,
// Kernel32_Initialized), opens it as a client process, mounts item ITEM of
// the archive whose volumes are PREFIX + number + EXT (command 10 of function
// 0x902), copies the disk IOS sees into the file OUT with READ(10), dismounts
// it and unloads. The exit status is the driver's answer (0 on success).
// Host paths are given as they are: "/" is the drive Z: of the Windows layer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "driver/control_procedure.h"
#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

constexpr uint32_t kCommandCode = 0x00222408;  // device type 0x22, function 0x902, buffered
constexpr uint32_t kReadChunk = 128;           // sectors per READ(10)
constexpr uint32_t kClientMemory = 1 << 20;

int Usage() {
  std::fprintf(stderr, "usage: svxdrv dump PREFIX EXT ITEM OUT\n");
  return 2;
}

// A host path as the Windows layer names it.
std::u16string WindowsName(const std::string& host) {
  std::string name = host.empty() || host[0] != '/' ? host : "Z:" + host;
  for (char& c : name)
    if (c == '/') c = '\\';
  return std::u16string(name.begin(), name.end());
}

uint8_t* Place(uint32_t process, const void* bytes, uint32_t n) {
  auto* p = static_cast<uint8_t*>(r0sim::ProcessAllocate(process, n));
  if (p) std::memcpy(p, bytes, n);
  return p;
}

uint32_t Command(uint32_t process, uint32_t type, const uint8_t* param, uint32_t size) {
  uint8_t record[12];
  r0::Put32(record, 0, type);
  r0::Put32(record, 4, r0::Address(param));
  r0::Put32(record, 8, size);
  const uint8_t* in = Place(process, record, sizeof record);
  return in ? r0sim::DeviceIoControl(kCommandCode, r0::Address(in), sizeof record) : svx::kErrNotEnoughMemory;
}

uint32_t Mount(uint32_t process, const std::string& prefix, const std::string& ext, uint32_t item, uint32_t* id) {
  const std::u16string before = WindowsName(prefix), after(ext.begin(), ext.end());
  const uint8_t* b = Place(process, before.c_str(), static_cast<uint32_t>(before.size() + 1) * 2);
  const uint8_t* a = Place(process, after.c_str(), static_cast<uint32_t>(after.size() + 1) * 2);
  uint8_t descriptor[28] = {};
  r0::Put32(descriptor, 4, 1);           // an archive item
  r0::Put32(descriptor, 8, 1u << 25);    // asks for Z:, the last letter
  r0::Put8(descriptor, 12, 1);           // fixed disk
  r0::Put32(descriptor, 16, r0::Address(b));
  r0::Put32(descriptor, 20, r0::Address(a));
  r0::Put32(descriptor, 24, item);
  const uint8_t* d = Place(process, descriptor, sizeof descriptor);
  uint8_t param[16] = {};
  r0::Put32(param, 12, r0::Address(d));
  uint8_t* p = Place(process, param, sizeof param);
  if (!b || !a || !d || !p) return svx::kErrNotEnoughMemory;
  const uint32_t r = Command(process, 10, p, sizeof param);
  *id = r0::Get32(p, 0);
  return r;
}

// Copies the disk behind a DCB into `out`; the driver's answer for a failed read.
uint32_t CopyDisk(uint32_t dcb, const std::string& out) {
  r0sim::IoSpec capacity;
  capacity.dcb = dcb;
  capacity.cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  capacity.dataBytes = 8;
  const r0sim::IoResult c = r0sim::Execute(capacity);
  if (c.iors != ios::IORS_SUCCESS || c.data.size() < 8) return svx::kErrNotReady;
  const uint32_t last = static_cast<uint32_t>(c.data[0]) << 24 | c.data[1] << 16 | c.data[2] << 8 | c.data[3];
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file) return svx::kErrAccessDenied;
  for (uint64_t lba = 0; lba <= last;) {
    const auto n = static_cast<uint16_t>(std::min<uint64_t>(kReadChunk, last + 1 - lba));
    r0sim::IoSpec read;
    read.dcb = dcb;
    read.cdb = {0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(n >> 8),
                static_cast<uint8_t>(n), 0};
    read.dataBytes = n * 512u;
    const r0sim::IoResult r = r0sim::Execute(read);
    if (r.iors != ios::IORS_SUCCESS) return r.iors == ios::IORS_NOT_READY ? svx::kErrNotReady : svx::kMediumError;
    file.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
    lba += n;
  }
  file.close();
  return file ? svx::kOk : svx::kErrAccessDenied;
}

uint32_t Dump(const std::string& prefix, const std::string& ext, uint32_t item, const std::string& out) {
  r0sim::Attach(&svx::svxdrvDDB);
  r0sim::SetInitState(0);
  uint32_t r = svx::ControlProcedure(vmm::Sys_Critical_Init, 0, 0, 0, 0, 0);
  if (r == svx::kOk) r = svx::ControlProcedure(vmm::Sys_Dynamic_Device_Init, 0, 0, 0, 0, 0);
  if (r != svx::kOk) return r;
  r0sim::SetInitState(vmm::kKernel32InitState + 1);
  r = svx::ControlProcedure(vmm::Kernel32_Initialized, 0, 0, 0, 0, 0);

  const uint32_t process = r0sim::CreateProcess(kClientMemory);
  r0sim::SetCurrentProcess(process);
  if (r == svx::kOk) r = process ? r0sim::DeviceIoControl(0, 0, 0) : svx::kErrNotEnoughMemory;
  if (r == svx::kOk) {
    uint32_t id = 0;
    r = Mount(process, prefix, ext, item, &id);
    if (r == svx::kOk) {
      r = CopyDisk(r0sim::DcbOf(id), out);
      uint8_t* param = Place(process, &id, 4);
      const uint32_t gone = param ? Command(process, 11, param, 4) : svx::kErrNotEnoughMemory;
      if (r == svx::kOk) r = gone;
      r0sim::WaitIosIdle();
    }
    r0sim::DeviceIoControl(0xFFFFFFFF, 0, 0);
  }
  r0sim::SetCurrentProcess(0);
  r0sim::DestroyProcess(process);
  r0sim::WaitIosIdle();
  // IOS keeps a registered port driver resident: unload it directly.
  if (svx::ControlProcedure(vmm::Sys_Dynamic_Device_Exit, 0, 0, 0, 0, 0) != svx::kOk) svx::StaticDestruct();
  // The workers have been told to end; their threads are joined before exit.
  for (int i = 0; i < 5000 && r0sim::RunningThreads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r0sim::JoinEndedThreads();
  r0sim::Attach(nullptr);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || std::strcmp(argv[1], "dump") != 0) return Usage();
  char* end = nullptr;
  const unsigned long item = std::strtoul(argv[4], &end, 10);
  if (!*argv[4] || *end) return Usage();
  const uint32_t r = Dump(argv[2], argv[3], static_cast<uint32_t>(item), argv[5]);
  if (r != svx::kOk) std::fprintf(stderr, "svxdrv: the driver answered %u (0x%X)\n", r, r);
  return static_cast<int>(r <= 255 ? r : 255);
}
