// fake_recorder.cpp --- stand-in `cdrecord`/`readcd` for tests: a multisession "disc" kept in files
//
// Installed in a test's recorder folder under both names. Its state lives in
// $STV_FAKE_DIR: disc.img (2048-byte sectors), sessions (one "start length"
// line per session), and optional files that change what it does:
//   mode          "garbage" (print junk, exit 0), "fail" (exit 1 at once),
//                 "early" (a data session stops reading after 64 KiB, exit 1)
//   capacity      sectors of the medium (default 332850)
//   fifo          the fill level its progress lines report (default 100)
//   gap           sectors between sessions (default 11400 after the first, then 6900)
//   scanbus.txt   printed for -scanbus instead of the built-in device
//   prcap-<b,t,u>.txt  printed for -prcap of that device
//   log           every command line is appended here
//   hold          while it exists, a data session waits before reading (a test
//                 looks at the writing program meanwhile, then removes it)
// The device is "dev=1,0,0" unless scanbus.txt says otherwise.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSector = 2048;
std::string dir;

std::string Slurp(const std::string& name, bool* found = nullptr) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (found) *found = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Session {
  uint32_t start, length;
};

std::vector<Session> Sessions() {
  std::istringstream in(Slurp("sessions"));
  std::vector<Session> out;
  Session s;
  while (in >> s.start >> s.length) out.push_back(s);
  return out;
}

uint32_t Capacity() {
  bool found = false;
  std::string text = Slurp("capacity", &found);
  return found ? static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)) : 332850;
}

// Where the next session may start: a gap after the last one, as on real media.
uint32_t NextWritable(const std::vector<Session>& sessions) {
  if (sessions.empty()) return 0;
  const Session& last = sessions.back();
  bool found = false;
  std::string gap = Slurp("gap", &found);
  if (found) return last.start + last.length + static_cast<uint32_t>(std::strtoul(gap.c_str(), nullptr, 10));
  return last.start + last.length + (sessions.size() == 1 ? 11400 : 6900);
}

int Toc() {
  auto sessions = Sessions();
  if (sessions.empty()) {
    std::printf("Blank medium\n");
    return 0;
  }
  std::printf("first: 1 last %zu\n", sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i)
    std::printf("track: %3zu lba: %9u (%9u) 00:02:00 adr: 1 control: 4 mode: 1\n", i + 1,
                sessions[i].start, sessions[i].start * 4);
  uint32_t end = sessions.back().start + sessions.back().length;
  std::printf("track:lout lba: %9u (%9u) 00:00:00 adr: 1 control: 4 mode: -1\n", end, end * 4);
  return 0;
}

int Atip() {
  std::printf("ATIP info from disk:\n  Indicated writing power: 5\n  Is not unrestricted\n");
  std::printf("  ATIP start of lead in:  -11634 (97:26/66)\n");
  std::printf("  ATIP start of lead out: %u (79:59/71)\n", Capacity());
  return 0;
}

int Msinfo() {
  auto sessions = Sessions();
  if (sessions.empty()) {
    std::fprintf(stderr, "cdrecord: Cannot read session offset\n");
    return 255;
  }
  std::printf("%u,%u\n", sessions.back().start, NextWritable(sessions));
  return 0;
}

int DataSession(bool early) {
  while (std::filesystem::exists(dir + "/hold")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto sessions = Sessions();
  uint32_t start = NextWritable(sessions);
  std::fstream disc(dir + "/disc.img", std::ios::in | std::ios::out | std::ios::binary);
  if (!disc) disc.open(dir + "/disc.img", std::ios::out | std::ios::binary);
  std::vector<char> buf(kSector * 32);
  uint64_t total = 0;
  bool customFifo = false;
  std::string fifoText = Slurp("fifo", &customFifo);
  unsigned fifo = customFifo ? static_cast<unsigned>(std::strtoul(fifoText.c_str(), nullptr, 10)) : 100;
  for (;;) {
    std::cin.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = std::cin.gcount();
    if (got <= 0) break;
    if (early && total >= 65536) {
      std::printf("cdrecord: Input/output error. write_g1: scsi sendcmd: no error\n");
      return 1;
    }
    disc.seekp(static_cast<std::streamoff>(start) * kSector + static_cast<std::streamoff>(total));
    disc.write(buf.data(), got);
    total += static_cast<uint64_t>(got);
    std::printf("Track 01: %4llu MB written (fifo %3u%%) [buf  98%%]   4.0x.\r",
                static_cast<unsigned long long>(total >> 20), fifo);
    std::fflush(stdout);
  }
  // Like the real program: a partial sector is padded.
  uint32_t length = static_cast<uint32_t>((total + kSector - 1) / kSector);
  if (length == 0 || start + length > Capacity()) {
    std::printf("\ncdrecord: Data will not fit on any disk.\n");
    return 255;
  }
  uint64_t padded = static_cast<uint64_t>(length) * kSector;
  if (padded > total) {
    std::vector<char> zeros(padded - total, 0);
    disc.seekp(static_cast<std::streamoff>(start) * kSector + static_cast<std::streamoff>(total));
    disc.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  disc.close();
  std::ofstream(dir + "/sessions", std::ios::app) << start << " " << length << "\n";
  std::printf("\nTrack 01: Total bytes read/written: %llu/%llu (%u sectors).\n",
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(padded), length);
  return 0;
}

int ReadCd(const std::string& range) {
  unsigned first = 0, end = 0;
  if (std::sscanf(range.c_str(), "sectors=%u-%u", &first, &end) != 2 || end < first) return 1;
  auto sessions = Sessions();
  uint32_t recorded = sessions.empty() ? 0 : sessions.back().start + sessions.back().length;
  if (end > recorded) return 1;
  std::ifstream disc(dir + "/disc.img", std::ios::binary);
  std::vector<char> buf(kSector);
  for (unsigned s = first; s < end; ++s) {
    disc.seekg(static_cast<std::streamoff>(s) * kSector);
    disc.read(buf.data(), kSector);
    if (disc.gcount() != kSector) return 1;
    std::fwrite(buf.data(), 1, kSector, stdout);
  }
  return 0;
}

bool KnownDevice(const std::string& arg) {
  bool custom = false;
  std::string scan = Slurp("scanbus.txt", &custom);
  if (!custom) return arg == "dev=1,0,0";
  return arg.rfind("dev=", 0) == 0 && scan.find("\t" + arg.substr(4) + "\t") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const char* d = std::getenv("STV_FAKE_DIR");
  if (!d) return 2;
  dir = d;
  std::string self = argv[0];
  std::string name = self.substr(self.find_last_of('/') + 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  {
    std::ofstream log(dir + "/log", std::ios::app);
    log << name;
    for (auto& a : args) log << " [" << a << "]";
    log << "\n";
  }
  std::string mode = Slurp("mode");
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
  if (mode == "fail") {
    std::fprintf(stderr, "%s: No such file or directory. Cannot open SCSI driver!\n", name.c_str());
    return 255;
  }
  if (mode == "garbage") {
    std::printf("track:x lba:\n\x01\x02 ATIP start of lead out: (\n12,\n,34\n\tq,r,s\t1) ''\n");
    return 0;
  }
  auto has = [&](const char* opt) {
    for (auto& a : args)
      if (a == opt) return true;
    return false;
  };

  if (name == "cdrecord" && has("-scanbus")) {
    bool custom = false;
    std::string scan = Slurp("scanbus.txt", &custom);
    if (!custom)
      scan = "scsibus1:\n\t1,0,0\t100) 'STAVEFAK' 'Stand-in CD-RW  ' '1.0 ' Removable CD-ROM\n"
             "\t1,1,0\t101) *\n";
    std::fputs(scan.c_str(), stdout);
    return 0;
  }
  if (args.empty() || !KnownDevice(args[0])) {
    std::fprintf(stderr, "%s: No such file or directory. Cannot open '%s'.\n", name.c_str(),
                 args.empty() ? "" : args[0].c_str());
    return 255;
  }
  if (name == "readcd") return ReadCd(args.back());
  if (has("-prcap")) {
    bool custom = false;
    std::string text = Slurp("prcap-" + args[0].substr(4) + ".txt", &custom);
    if (!custom)
      text = "Drive capabilities, per MMC-3 page 2A:\n\n  Does read CD-R media\n  Does write CD-R media\n"
             "  Current write speed in kB/s: 5645\n";
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (has("-toc")) return Toc();
  if (has("-atip")) return Atip();
  if (has("-msinfo")) return Msinfo();
  if (has("-eject")) {
    std::ofstream(dir + "/ejects", std::ios::app) << "eject\n";
    return 0;
  }
  if (has("-data") && has("-")) return DataSession(mode == "early");
  return 1;
}
