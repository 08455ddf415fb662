// The loader map built over host files with made-up cluster numbers, read
// back through its header, index and list blocks and file table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "bootloader/boot_config.h"
#include "bootloader/install_errors.h"
#include "bootloader/loader_map.h"
#include "bootloader/nt_map_contents.h"
#include "platform/win32/win32.h"
#include "tests/bootloader/map_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"

namespace {

// Sector where the made-up volume's cluster 0 begins. Reader() subtracts it again before it
// divides by the sectors in a block.
constexpr uint32_t kOrigin = 100;
constexpr uint32_t kSpacing = 100000;  // clusters between two files' made-up runs

// The i / 251 term breaks the 256-byte period of i * 31. Without it all 512-byte sectors of a file
// would be equal, and swapped sectors would go unnoticed.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Slurp(const std::string& path) {
  return stvtest::read_bytes(path, 0, std::filesystem::file_size(path));
}

class LoaderMap : public ::testing::Test {
 protected:
  // The Windows name of a host path, as file_handle keeps it.
  std::u16string Win(const std::string& host) {
    // The result is the key into bases and other_drive, so it must match f.name() character for
    // character. Reader() turns it back by dropping the two characters "Z:" and restoring the
    // slashes.
    std::u16string w = win32::Utf8ToWide("Z:" + host);
    for (char16_t& c : w)
      if (c == u'/') c = u'\\';
    return w;
  }

  // Every file gets its own made-up run of consecutive clusters.
  uint32_t ClusterOf(file_handle& f, uint32_t index) {
    // Runs are given out in the order files are first asked about: the first starts at cluster
    // 100000, the second at 200000, so index 3 of the second file is 200003. A file must stay
    // shorter than kSpacing clusters, or its run would reach into the next.
    auto it = bases.find(f.name());
    if (it == bases.end()) it = bases.emplace(f.name(), kSpacing * (bases.size() + 1)).first;
    return it->second + index;
  }

  void Start(uint32_t c) {
    block = c;
    const std::u16string name = Win(dir.file("map.tmp"));
    map_file.open(name, GENERIC_WRITE);
    map_file.close();
    map_file.open(name, GENERIC_READ | GENERIC_WRITE);
    loader_map::volume v;
    v.block_size = c;
    v.data_origin = kOrigin;
    v.drive_letter = 'Z';
    v.cluster_of = [this](file_handle& f, uint32_t i) { return ClusterOf(f, i); };
    // A file listed in other_drive is reported on Y although it really lies on Z, which makes it
    // differ from the volume's drive_letter.
    v.drive_of = [this](file_handle& f) -> uint16_t { return other_drive.count(f.name()) ? 'Y' : 'Z'; };
    v.packed = [](file_handle&) { return false; };
    // The map receives a pointer to map_file and callbacks that capture this, so both refer to the
    // running test's fixture. Start() has to come before Fill() in each test.
    the_loader_map().start(&map_file, v);
  }

  // The work folder: kernel, RAM disk and boot manager of the given sizes.
  rescue_boot_installer Work(size_t kernel, size_t ramdisk, size_t loader) {
    Spit(dir.file("kernel.dat"), Pattern(kernel, 1));
    Spit(dir.file("ramdisk.dat"), Pattern(ramdisk, 2));
    Spit(dir.file("kestrow.sys"), Pattern(loader, 3));
    rescue_boot_installer r;
    // The trailing backslash lets tests append a bare file name and get the full key for
    // other_drive.
    r.work_directory = Win(dir.path()) + u"\\";
    r.kernel_name = u"kernel.dat";
    r.ramdisk_name = u"ramdisk.dat";
    return r;
  }

  // Absolute sectors as the made-up clusters place them.
  maptest::SectorReader Reader() {
    // With 4096-byte blocks, sector 1600111 is relative sector 1600011, which is sector 3 of
    // cluster 200001. For a run based at 200000 that reads the host file at 4096 + 1536 = 5632. A
    // sector below kOrigin wraps to a huge number and ends in the failure below.
    return [this](uint64_t sector, uint32_t count) {
      const uint32_t spb = block / 512;
      const uint64_t rel = sector - kOrigin;
      const uint64_t cluster = rel / spb;
      for (const auto& [name, base] : bases) {
        if (cluster < base || cluster >= base + kSpacing) continue;
        std::string host = win32::WideToUtf8(name.substr(2));
        for (char& ch : host)
          if (ch == '\\') ch = '/';
        std::string bytes = Slurp(host);
        const uint64_t at = (cluster - base) * block + (rel % spb) * 512;
        // Bytes past the end of the file read as zeros, so the answer is count * 512 bytes long
        // even for a file's partly filled last sector.
        std::string out = at < bytes.size() ? bytes.substr(at, count * 512) : "";
        out.resize(count * 512, '\0');
        return out;
      }
      // ADD_FAILURE marks the test failed but lets the lambda go on to return a value, which FAIL
      // would not allow here.
      ADD_FAILURE() << "sector " << sector << " lies in no file";
      return std::string(count * 512, '\0');
    };
  }

  std::string Mbr() { return Pattern(512, 9); }

  std::string Fill(const rescue_boot_installer& r) {
    std::string text;
    std::string mbr = Mbr();
    fill_loader_map(r, reinterpret_cast<const uint8_t*>(mbr.data()), text);
    return text;
  }

  stvtest::TempDir dir;
  file_handle map_file;
  // Block size in bytes, set by Start(). While it is 0, the function from Reader() would divide by
  // zero.
  uint32_t block = 0;
  // First cluster of the run of each file asked about so far. A missing name shows that no cluster
  // of that file was requested.
  std::map<std::u16string, uint32_t> bases;
  std::set<std::u16string> other_drive;
};

class LoaderMapBlocks : public LoaderMap, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LoaderMapBlocks, FileTableAndFilesReadBack) {
  Start(GetParam());
  rescue_boot_installer r = Work(5000, 3000, 1300);
  std::string text = Fill(r);
  EXPECT_EQ(text,
            "[BOOTMGR]\nAUTOMATIC ON\nQUIET ON\n[1]\nWRITEMBR mbr.sys\nVGA VESA\nMBRCRCS ON\n"
            "INITRD 2 /S\nKERNEL 1 quiet\n");
  maptest::ReadBack m = maptest::read_map(the_loader_map().header_sector(), Reader());
  ASSERT_GE(m.table.size(), 5u);
  struct Want { const char* name; uint32_t first; uint32_t size; };
  // The first number counts mapped clusters from 2. The configuration text is 100 bytes and fits
  // one block, so the kernel starts at 5. Its 5000 bytes take 10 blocks of 512 or 2 of 4096, which
  // puts the RAM disk at 15 or 7.
  const Want want[] = {{"KESTROW DAT", 2, block}, {"MBR     SYS", 3, 512},
                       {"KESTROW CFG", 4, static_cast<uint32_t>(text.size())},
                       {"1          ", 5, 5000}, {"2          ", 5 + (5000 + block - 1) / block, 3000}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(m.table[i].name, want[i].name) << i;
    EXPECT_EQ(m.table[i].first, want[i].first) << i;
    EXPECT_EQ(m.table[i].size, want[i].size) << i;
  }
  EXPECT_EQ(m.origin, kOrigin);
  EXPECT_EQ(m.file("KESTROW CFG"), text);
  EXPECT_EQ(m.file("MBR     SYS"), Mbr());
  EXPECT_EQ(m.file("1          "), Pattern(5000, 1));
  EXPECT_EQ(m.file("2          "), Pattern(3000, 2));
  EXPECT_EQ(m.file("KESTROW DAT"), std::string(block, '\0'));
  std::string loader = maptest::read_loader(the_loader_map().loader_list_sector(), Reader());
  EXPECT_EQ(loader.substr(0, 1300), Pattern(1300, 3));
  // The 1300 bytes are read back as three whole sectors.
  EXPECT_EQ(loader.size(), 1536u);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, LoaderMapBlocks, ::testing::Values(512u, 4096u));

TEST_F(LoaderMap, SecondInstallationContinuesTheNumbers) {
  Start(4096);
  rescue_boot_installer r = Work(100, 100, 100);
  r.mouse = 1;
  Spit(dir.file("mouse.com"), Pattern(700, 4));
  std::string first = Fill(r);
  EXPECT_NE(first.find("[1]\nRUN 1\nWRITEMBR mbr.sys\n"), std::string::npos) << first;
  EXPECT_NE(first.find("INITRD 3 /S\nKERNEL 2 quiet\n"), std::string::npos) << first;
  map_file.close();
  // The work folder stays and just the map is replaced. The first run used 1 to 3 for mouse
  // driver, kernel and RAM disk, so the second must use 4 to 6.
  file_handle::remove(Win(dir.file("map.tmp")));
  Start(4096);
  std::string second = Fill(r);
  EXPECT_NE(second.find("RUN 4\nWRITEMBR mbr.sys\nVGA VESA\nMBRCRCS ON\nINITRD 6 /S\nKERNEL 5 quiet\n"),
            std::string::npos)
      << second;
  EXPECT_EQ(second.find('\r'), std::string::npos);
  maptest::ReadBack m = maptest::read_map(the_loader_map().header_sector(), Reader());
  EXPECT_EQ(m.file("4          "), Pattern(700, 4));
}

TEST_F(LoaderMap, EmptyFileAndAListFilledExactly) {
  // 512-byte blocks: 128 entries a list. kestrow.dat, mbr.sys, kestrow.cfg,
  // the kernel and one table block.
  for (uint32_t kernel_clusters : {124u, 125u}) {
    SCOPED_TRACE(kernel_clusters);
    bases.clear();
    map_file.close();
    file_handle::remove(Win(dir.file("map.tmp")));
    Start(512);
    rescue_boot_installer r = Work(kernel_clusters * 512, 0, 512);
    Fill(r);
    maptest::ReadBack m = maptest::read_map(the_loader_map().header_sector(), Reader());
    // 124 kernel clusters make 128 entries and fill one list without opening a second; 125 make
    // 129 and need two.
    EXPECT_EQ(m.mapped, kernel_clusters + 4);
    EXPECT_EQ(m.list_blocks, m.mapped <= 128 ? 1u : 2u);
    EXPECT_EQ(m.index_blocks, 1u);
    ASSERT_GE(m.table.size(), 5u);
    EXPECT_EQ(m.table[4].size, 0u);
    // An empty file owns no cluster, so its first number is 0 and not the next free one.
    EXPECT_EQ(m.table[4].first, 0u);
    // The name comes from the table because the second pass continues the numbering in the same
    // work folder, so the kernel is no longer "1".
    EXPECT_EQ(m.file(m.table[3].name), Pattern(kernel_clusters * 512, 1));
  }
}

TEST_F(LoaderMap, HeaderHoldsAtMost16IndexBlocksOf4096AndAtMost122Of512) {
  for (auto [c, fit] : {std::pair{4096u, 16u}, std::pair{512u, 122u}}) {
    SCOPED_TRACE(c);
    map_file.close();
    file_handle::remove(Win(dir.file("map.tmp")));
    Start(c);
    // An exception in this loop fails the test, so the limit is checked from both sides: with
    // 4096-byte blocks 16 calls must pass and the 17th must throw.
    for (uint32_t i = 0; i < fit; ++i) the_loader_map().flush_list(false);
    EXPECT_THROW(the_loader_map().flush_list(false), overflow_FS_map_exception);
  }
}

TEST_F(LoaderMap, SourceOnAnotherDriveIsCopiedIntoTheMap) {
  Start(4096);
  rescue_boot_installer r = Work(9000, 5000, 600);
  other_drive.insert(r.work_directory + u"ramdisk.dat");
  std::string text = Fill(r);
  maptest::ReadBack m = maptest::read_map(the_loader_map().header_sector(), Reader());
  EXPECT_EQ(m.file("2          "), Pattern(5000, 2));
  const uint32_t map_base = bases.at(Win(dir.file("map.tmp")));
  const maptest::TableEntry& ramdisk = m.table.at(4);
  // Table numbers start at 2 and sequence at 0, hence the subtraction. The RAM disk's first
  // cluster must lie in the run of map.tmp.
  EXPECT_GE(m.sequence.at(ramdisk.first - 2), map_base);
  EXPECT_LT(m.sequence.at(ramdisk.first - 2), map_base + kSpacing);
  // Clusters of the source itself were never asked for; they would belong to another volume.
  EXPECT_EQ(bases.count(r.work_directory + u"ramdisk.dat"), 0u);
}

TEST_F(LoaderMap, BadBootManagersAndHugeSourcesAreRefused) {
  struct Case { size_t loader; bool huge; const char* what; };
  for (const Case& c : {Case{129 * 512, false, "too large"}, Case{0, false, "empty"},
                        Case{512, true, "2 GiB source"}}) {
    SCOPED_TRACE(c.what);
    map_file.close();
    file_handle::remove(Win(dir.file("map.tmp")));
    Start(4096);
    rescue_boot_installer r = Work(100, 100, c.loader);
    if (c.huge) {
      // Extends the file to exactly 2 GiB, one byte more than a signed 32-bit size can hold,
      // without writing the data.
      ASSERT_EQ(truncate(dir.file("ramdisk.dat").c_str(), 0x80000000LL), 0);
      other_drive.insert(r.work_directory + u"ramdisk.dat");
      EXPECT_THROW(Fill(r), overflow_FS_map_exception);
      // A map still under 1 MiB shows that the source was refused before its contents were copied.
      EXPECT_LT(map_file.size(), 1u << 20);
    } else if (c.loader == 0) {
      EXPECT_THROW(Fill(r), loader_damaged_exception);
    } else {
      EXPECT_THROW(Fill(r), loader_too_large_exception);
    }
  }
}

// The Windows 9x configuration names each file by its 8.3 form: for an
// archive "backup[1].vkz" beside "backup1.vkz", the form of that very file.
TEST(BootConfigPaths, ShortPathNamesTheFileItselfBesideALookAlike) {
  stvtest::TempDir dir;
  for (const char* name : {"backup1.vkz", "backup[1].vkz"}) Spit(dir.file(name), name);
  const std::string folder = short_path(win32::HostToWindows(dir.path()));
  struct Case {
    const char* name;
    const char* shortName;
  } cases[] = {{"backup[1].vkz", "BACKUP~1.VKZ"}, {"backup1.vkz", "backup1.vkz"}};
  // Brackets are not allowed in 8.3 names, so the first file needs a numbered form; merely
  // dropping them would name its neighbour. The second already fits and keeps its lower case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    append_run_line(text, short_path(win32::HostToWindows(dir.file(c.name))), false);
    EXPECT_EQ(text, "RUN " + folder + "\\" + c.shortName + "\n");
  }
}

// Names become 11 characters without a dot: eight for the name and three for the extension, padded
// with spaces or cut off.
TEST(FileTableName, EightDotThreeUpperCase) {
  EXPECT_EQ(file_table_name("kestrow.cfg"), "KESTROW CFG");
  EXPECT_EQ(file_table_name("1"), "1          ");
  EXPECT_EQ(file_table_name("averylongname.text"), "AVERYLONTEX");
}

}  // namespace
