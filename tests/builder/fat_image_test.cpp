// FATImageBuilder: layouts at the FAT type and cluster-size edges, checked by
// fsck.fat and mtools; streaming in any read size; names; failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/boot_sector_template.h"
#include "backup/archive/random_bytes.h"
#include "builder/fat_image_builder.h"
#include "library/endian.h"
#include "tests/builder/rescue_fixture.h"

namespace {

using rescuetest::Pattern;

// A sized input that makes its bytes as they are read (a pattern from `seed`),
// so that big files cost no memory; it can fail on cue.
class PatternFile : public si_file {
 public:
  PatternFile(uint64_t size, unsigned seed) : size_(size), seed_(seed) {}
  ~PatternFile() override {
    if (destroyed) *destroyed = true;
  }
  void read(void* buffer, uint32_t count, uint32_t* done) override {
    *done = 0;
    if (status != status_ok) return;
    max_request = std::max(max_request, count);
    if (fail_at != UINT64_MAX && position_ + count > fail_at) {
      status = status_read_failure;
      return;
    }
    uint64_t end = std::min<uint64_t>(size_, deliver_);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, end - std::min(end, position_)));
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) out[i] = ByteAt(position_ + i);
    position_ += n;
    *done = n;
  }
  uint64_t size() override {
    if (size_status != status_ok) status = size_status;
    return size_;
  }
  void rewind() override { position_ = 0; }
  uint8_t ByteAt(uint64_t i) const { return static_cast<uint8_t>((i * 131 + seed_ * 7 + (i >> 9)) & 0xFF); }

  uint64_t fail_at = UINT64_MAX;   // a read reaching this offset fails
  uint64_t deliver_ = UINT64_MAX;  // the data ends here (a short file)
  uint8_t size_status = status_ok;
  uint32_t max_request = 0;
  bool* destroyed = nullptr;

 private:
  uint64_t size_;
  unsigned seed_;
  uint64_t position_ = 0;
};

// The whole image, read in steps of `step`.
std::string ReadAll(FATImageBuilder& image, uint32_t step) {
  std::string out;
  std::vector<char> buf(step);
  for (;;) {
    uint32_t done = 0;
    image.read(buf.data(), step, &done);
    out.append(buf.data(), done);
    if (done == 0 || image.status != status_ok) break;
  }
  return out;
}

std::string Expected(uint64_t size, unsigned seed) {
  PatternFile f(size, seed);
  std::string s(size, '\0');
  for (uint64_t i = 0; i < size; ++i) s[i] = static_cast<char>(f.ByteAt(i));
  return s;
}

struct LayoutCase {
  const char* what;
  std::vector<uint64_t> sizes;
  uint32_t root_sectors, sectors_per_cluster, clusters, fat_sectors, total;
  bool fat12;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class RescueFatLayout : public testing::TestWithParam<LayoutCase> {};

// Each image passes fsck.fat (but for the blank label it keeps) and mtools
// reads every file back equal.
TEST_P(RescueFatLayout, CheckersAcceptItAndFilesReadBack) {
  const LayoutCase& c = GetParam();
  stvtest::TempDir dir;
  FATImageBuilder image(2);
  std::vector<std::string> names;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    names.push_back("F" + std::to_string(i) + ".BIN");
    FXWString name = FXWString::fromUtf8(names.back());
    image.AddFile(new PatternFile(c.sizes[i], static_cast<unsigned>(i)), name.text());
  }
  ASSERT_EQ(image.size(), static_cast<uint64_t>(c.total) * 512);
  EXPECT_EQ(image.root_sectors(), c.root_sectors);
  EXPECT_EQ(image.sectors_per_cluster(), c.sectors_per_cluster);
  EXPECT_EQ(image.cluster_count(), c.clusters);
  EXPECT_EQ(image.fat_sectors(), c.fat_sectors);
  EXPECT_EQ(image.fat12(), c.fat12);

  std::string bytes = ReadAll(image, 65536);
  ASSERT_EQ(image.status, status_ok);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(c.total) * 512);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(std::memcmp(b, rescue_boot::kBootSectorTemplate, 11), 0);
  EXPECT_EQ(std::memcmp(b + 62, rescue_boot::kBootSectorTemplate + 62, 450), 0);
  EXPECT_EQ(b[13], c.sectors_per_cluster);
  EXPECT_EQ(le::get16(b + 17), c.root_sectors * 16);
  EXPECT_EQ(le::get16(b + 22), c.fat_sectors);
  EXPECT_EQ(le::get32(b + 32), c.total);
  EXPECT_EQ(le::get16(b + 19), c.total <= 0xFFFF ? c.total : 0u);
  EXPECT_EQ(std::string(bytes, 54, 8), c.fat12 ? "FAT12   " : "FAT16   ");
  EXPECT_EQ(std::string(bytes, 43, 11), std::string(11, ' '));

  std::string path = dir.file("image.img");
  rescuetest::Spit(path, bytes);
  bytes.clear();
  stvtest::RunResult fsck = stvtest::run({"fsck.fat", "-n", path});
  // The label stays blank, which fsck.fat reports and nothing else.
  EXPECT_EQ(fsck.exit_code, 1) << fsck.output();
  EXPECT_NE(fsck.out.find("Label '' stored in boot sector is not valid"), std::string::npos) << fsck.output();
  for (const char* bad : {"corrupt", "Giving up", "clusters but only", "Too many", "chain", "Free cluster",
                          "Unused", "Reclaim", "truncat", "differ"})
    EXPECT_EQ(fsck.output().find(bad), std::string::npos) << bad << "\n" << fsck.output();
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    std::string out = dir.file("out.bin");
    stvtest::run_checked({"mcopy", "-n", "-i", path, "::" + names[i], out});
    EXPECT_TRUE(rescuetest::Slurp(out) == Expected(c.sizes[i], static_cast<unsigned>(i))) << names[i];
    std::filesystem::remove(out);
  }
}

std::vector<uint64_t> Repeat(uint64_t size, size_t n) { return std::vector<uint64_t>(n, size); }

INSTANTIATE_TEST_SUITE_P(
    Edges, RescueFatLayout,
    testing::Values(
        LayoutCase{"one_512_513", {1, 512, 513}, 1, 1, 4, 1, 8, true},
        LayoutCase{"seventeen_files", Repeat(100, 17), 2, 1, 17, 1, 22, true},
        LayoutCase{"empty_file", {0, 700}, 1, 1, 2, 1, 6, true},
        LayoutCase{"fat12_last", {4084ull * 512}, 1, 1, 4084, 12, 4084 + 1 + 24 + 1, true},
        LayoutCase{"fat16_first", {4085ull * 512}, 1, 1, 4085, 16, 4085 + 1 + 32 + 1, false},
        LayoutCase{"fat16_last", {65524ull * 512}, 1, 1, 65524, 256, 65524 + 1 + 512 + 1, false},
        LayoutCase{"doubled_clusters", {65525ull * 512}, 1, 2, 32763, 128, 65526 + 1 + 256 + 1, false}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

// The chains of 1-, 512- and 513-byte files, and an empty file's entry.
TEST(RescueFatImage, ChainsAndDirectoryEntries) {
  FATImageBuilder image(2);
  for (uint64_t size : {1, 512, 513, 0}) image.AddFile(new PatternFile(size, 1), u"a.b");
  // Names need not differ for the builder; the chains are what is checked.
  std::string bytes = ReadAll(image, 512);
  ASSERT_EQ(image.status, status_ok);
  const auto* fat = reinterpret_cast<const uint8_t*>(bytes.data()) + 512;
  auto entry = [&](uint32_t i) {
    uint16_t w = le::get16(fat + i * 3 / 2);
    return i % 2 == 0 ? w & 0xFFF : w >> 4;
  };
  EXPECT_EQ(entry(0), 0xFF0);
  EXPECT_EQ(entry(1), 0xFFF);
  EXPECT_EQ(entry(2), 0xFFF);
  EXPECT_EQ(entry(3), 0xFFF);
  EXPECT_EQ(entry(4), 5);
  EXPECT_EQ(entry(5), 0xFFF);
  EXPECT_EQ(entry(6), 0);
  EXPECT_EQ(std::memcmp(fat, fat + 512, 512), 0);  // the second FAT is the first
  const auto* root = fat + 1024;
  const uint16_t first[] = {2, 3, 4, 0};
  const uint32_t size[] = {1, 512, 513, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + 32 * i), 11), "A       B  ");
    EXPECT_EQ(le::get16(root + 32 * i + 26), first[i]);
    EXPECT_EQ(le::get32(root + 32 * i + 28), size[i]);
  }
}

// Reads of any length give the same image, across every phase boundary.
TEST(RescueFatImage, ReadSizeDoesNotChangeTheStream) {
  auto make = [] {
    auto image = std::make_unique<FATImageBuilder>(2);
    const uint64_t sizes[] = {1, 511, 4097, 0, 1500};
    for (unsigned i = 0; i < 5; ++i) image->AddFile(new PatternFile(sizes[i], i), u"X");
    return image;
  };
  // Serial numbers are random and the entries carry the clock: fix the one
  // and blank the other for the comparison.
  volcore::SetRandomSource([](void* b, size_t n) { std::memset(b, 0x5A, n); });
  auto read = [&](uint32_t step) {
    auto image = make();
    std::string s = ReadAll(*image, step);
    EXPECT_EQ(image->status, status_ok);
    size_t root = 512 * (1 + 2 * image->fat_sectors());
    for (size_t e = 0; e < 5 && root + 32 * e + 26 <= s.size(); ++e)
      for (size_t off : {14, 15, 16, 17, 18, 19, 22, 23, 24, 25}) s[root + 32 * e + off] = 0;
    return s;
  };
  std::string whole = read(1 << 20);
  for (uint32_t step : {1u, 511u, 4097u}) EXPECT_TRUE(read(step) == whole) << "step " << step;
  volcore::SetRandomSource(nullptr);
  EXPECT_EQ(whole.size(), make()->size());
}

// A 64 MiB file goes straight from its input into the caller's buffer: the
// builder never asks its input for more than the caller asked of it.
TEST(RescueFatImage, BigFileIsStreamedNotHeld) {
  FATImageBuilder image(2);
  auto* big = new PatternFile(64ull << 20, 3);
  image.AddFile(big, u"big.dat");
  ASSERT_EQ(image.sectors_per_cluster(), 0u);  // not laid out before asked
  uint64_t total = image.size();
  EXPECT_EQ(image.sectors_per_cluster(), 4u);
  std::vector<char> buf(4096);
  uint64_t got_total = 0;
  uint64_t data_start = static_cast<uint64_t>(1 + 2 * image.fat_sectors() + image.root_sectors()) * 512;
  bool data_ok = true;
  for (;;) {
    uint32_t done = 0;
    image.read(buf.data(), 4096, &done);
    if (done == 0) break;
    for (uint32_t i = 0; i < done; i += 997) {
      uint64_t at = got_total + i;
      if (at >= data_start && at < data_start + (64ull << 20) &&
          static_cast<uint8_t>(buf[i]) != big->ByteAt(at - data_start))
        data_ok = false;
    }
    got_total += done;
  }
  EXPECT_EQ(image.status, status_ok);
  EXPECT_EQ(got_total, total);
  EXPECT_TRUE(data_ok);
  EXPECT_LE(big->max_request, 4096u);
}

TEST(RescueFatImage, ShortNames) {
  struct Case {
    const char16_t* name;
    const char* form;  // null: refused
  } cases[] = {
      {u"kestrow.cfg", "KESTROW CFG"}, {u"kernel.dat", "KERNEL  DAT"}, {u"splash.run", "SPLASH  RUN"},
      {u"ramdisk.dat", "RAMDISK DAT"}, {u"a", "A          "},          {u"ABCDEFGH.I~!", "ABCDEFGHI~!"},
      {u"name.four", nullptr},         {u"ninechars.dat", nullptr},   {u"a=b.txt", nullptr},
      {u"", nullptr},                  {u".dat", nullptr},            {u"a b.txt", nullptr},
      {u"a.b.c", nullptr},             {u"\u00e9t\u00e9.txt", nullptr}, {u"a+b", nullptr},
  };
  for (const Case& c : cases) {
    uint8_t out[11];
    bool ok = MakeShortName(c.name, out);
    std::string shown = FXWString(c.name).toUtf8();
    ASSERT_EQ(ok, c.form != nullptr) << shown;
    if (ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), c.form) << shown;
    }
  }
}

// Every refusal sets the documented status, releases the file it was given,
// and stops the builder from doing anything further.
TEST(RescueFatImage, FailuresSetTheStatusAndReleaseTheFile) {
  struct Case {
    const char* what;
    uint8_t status;
    std::function<void(FATImageBuilder&, bool* destroyed)> act;
  } cases[] = {
      {"null file", status_not_found,
       [](FATImageBuilder& b, bool* d) {
         b.AddFile(nullptr, u"a.b");
         *d = true;
       }},
      {"four-letter extension", status_not_supported,
       [](FATImageBuilder& b, bool* d) {
         auto* f = new PatternFile(10, 0);
         f->destroyed = d;
         b.AddFile(f, u"name.four");
       }},
      {"2 GiB file", status_not_supported,
       [](FATImageBuilder& b, bool* d) {
         auto* f = new PatternFile(0x80000000ull, 0);
         f->destroyed = d;
         b.AddFile(f, u"big.dat");
       }},
      {"size fails", status_read_failure,
       [](FATImageBuilder& b, bool* d) {
         auto* f = new PatternFile(10, 0);
         f->size_status = status_read_failure;
         f->destroyed = d;
         b.AddFile(f, u"a.b");
       }},
      {"added after reading began", status_not_supported,
       [](FATImageBuilder& b, bool* d) {
         b.AddFile(new PatternFile(10, 0), u"a.b");
         char x[600];
         uint32_t done = 0;
         b.read(x, sizeof x, &done);
         auto* f = new PatternFile(10, 0);
         f->destroyed = d;
         b.AddFile(f, u"c.d");
       }},
      {"input fails in the data", status_read_failure,
       [](FATImageBuilder& b, bool* d) {
         auto* f = new PatternFile(5000, 0);
         f->fail_at = 3000;
         f->destroyed = d;
         b.AddFile(f, u"a.b");
         ReadAll(b, 1024);
         *d = !*d;  // still held: the builder releases it at its end
       }},
      {"input shorter than its size", status_end,
       [](FATImageBuilder& b, bool* d) {
         auto* f = new PatternFile(5000, 0);
         f->deliver_ = 2500;
         f->destroyed = d;
         b.AddFile(f, u"a.b");
         ReadAll(b, 1024);
         *d = !*d;
       }},
      {"positioning", status_not_supported,
       [](FATImageBuilder& b, bool* d) {
         b.rewind();
         *d = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool destroyed = false;  // outlives the builder, which may release a file at its end
    FATImageBuilder image(2);
    c.act(image, &destroyed);
    EXPECT_EQ(image.status, c.status);
    // The refused file (when the case hands one over) is released.
    EXPECT_TRUE(destroyed);
    // Once failed, a further file is released at once and reads give nothing.
    bool later = false;
    auto* f = new PatternFile(10, 1);
    f->destroyed = &later;
    image.AddFile(f, u"late.txt");
    EXPECT_TRUE(later);
    char buf[64];
    uint32_t done = 99;
    image.read(buf, sizeof buf, &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(image.status, c.status);
  }
}

TEST(RescueFatImage, NoLayoutBeyond128SectorClusters) {
  FATImageBuilder image(1);
  // 65525 clusters of 128 sectors would be needed.
  for (int i = 0; i < 5; ++i) image.AddFile(new PatternFile(0x7FFFFFFFull, i), u"huge");
  EXPECT_EQ(image.size(), 0u);
  char buf[16];
  uint32_t done = 0;
  image.read(buf, sizeof buf, &done);
  EXPECT_EQ(image.status, status_not_supported);
}

}  // namespace
