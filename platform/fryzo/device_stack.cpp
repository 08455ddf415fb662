// device_stack.cpp --- one walk of the devices the kernel stacks over a drive
//
// Notes: the walk starts at the drive's own device (or, for a drive that is
// a file, at the file) and follows what the kernel shows over each device
// found: its partitions in /sys, its holders in /sys, and the loop devices
// whose backing file it is. Each device keeps where its first byte lies on
// the drive while that is known (partitions and loops: an offset from their
// parent's); a holder maps its bytes in ways /sys does not tell, so it and
// everything over it count as showing all that its parent shows.
#include "platform/fryzo/device_stack.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "platform/fryzo/loop_record.h"
#include "platform/fryzo/sys_text.h"

namespace fryzo {
namespace {

struct Found {
  StackedDevice stacked;
  bool exact = true;   // drive byte = device byte + delta
  int64_t delta = 0;
};

// What the walk knows: the drive's size, and every device found so far.
class Walk {
 public:
  explicit Walk(const Drive& d)
      : drive_(d), size_(d.bytes()) {}

  std::vector<StackedDevice> run() {
    if (drive_.block_device) {
      root_.stacked.shown = {drive_.device, 0, size_};
      expand(-1, sys_block_folder(drive_.device));
    }
    // Loops over loops: until a pass over them finds no more.
    std::vector<LoopInfo> loops = set_up_loops();
    for (bool more = !loops.empty(); more;) {
      more = false;
      for (auto loop = loops.begin(); loop != loops.end();) {
        if (take_loop(*loop)) {
          loop = loops.erase(loop);
          more = true;
        } else {
          ++loop;
        }
      }
    }
    std::vector<StackedDevice> stack;
    for (const Found& f : found_) stack.push_back(f.stacked);
    return stack;
  }

 private:
  bool seen(dev_t device) const {
    return (drive_.block_device && device == drive_.device) ||
           std::any_of(found_.begin(), found_.end(), [&](const Found& f) { return f.stacked.shown.device == device; });
  }

  const Found& at(int index) const { return index < 0 ? root_ : found_[static_cast<size_t>(index)]; }

  // The device of `kind` over `parent` (-1: the drive) that begins `offset`
  // bytes into it and holds `bytes` of it; none when it shows nothing of the
  // drive. A holder shows all that its parent shows.
  std::optional<Found> child(int parent, Stacking kind, dev_t device, uint64_t offset, uint64_t bytes) const {
    const Found& p = at(parent);
    Found c;
    c.stacked.parent = parent;
    c.stacked.kind = kind;
    c.stacked.shown.device = device;
    int64_t begin = static_cast<int64_t>(p.stacked.shown.first_byte);
    int64_t end = begin + static_cast<int64_t>(p.stacked.shown.bytes);
    c.exact = p.exact && kind != Stacking::Holder;
    if (c.exact) {
      c.delta = p.delta + static_cast<int64_t>(offset);
      begin = std::max(begin, c.delta);
      end = std::min(end, c.delta + static_cast<int64_t>(bytes));
    }
    if (end <= begin) return std::nullopt;
    c.stacked.shown.first_byte = static_cast<uint64_t>(begin);
    c.stacked.shown.bytes = static_cast<uint64_t>(end - begin);
    return c;
  }

  void add(const std::optional<Found>& f) {
    if (!f || seen(f->stacked.shown.device)) return;
    found_.push_back(*f);
    const int index = static_cast<int>(found_.size()) - 1;
    expand(index, sys_block_folder(f->stacked.shown.device));
  }

  // Its partitions, then its holders.
  void expand(int index, const std::string& folder) {
    const std::vector<SysPartition> partitions = sys_partitions(folder);
    if (index >= 0 && !partitions.empty()) found_[static_cast<size_t>(index)].stacked.partitioned = true;
    for (const SysPartition& p : partitions) add(child(index, Stacking::Partition, p.device, p.first_byte, p.bytes));
    DIR* dir = ::opendir((folder + "/holders").c_str());
    if (!dir) return;
    std::vector<dev_t> holders;
    while (dirent* e = ::readdir(dir)) {
      dev_t holder;
      if (e->d_name[0] != '.' && parse_devno(read_sys(std::string("/sys/class/block/") + e->d_name + "/dev"), &holder))
        holders.push_back(holder);
    }
    ::closedir(dir);
    for (dev_t holder : holders) add(child(index, Stacking::Holder, holder, 0, 0));
  }

  // The node name the kernel gives a device, read once.
  const std::string& node_name(dev_t device) {
    auto known = names_.find(device);
    if (known == names_.end()) known = names_.emplace(device, device_node(device)).first;
    return known->second;
  }

  // Whether the loop lies over the drive's file or a device found; adds it
  // then.
  bool take_loop(const LoopInfo& loop) {
    if (seen(loop.device)) return true;
    int parent = -2;  // none
    dev_t over = 0;   // 0: the drive's file
    if (!drive_.file_path.empty() && drive_.file_ino && loop.backing == drive_.file_path) {
      parent = kDriveFile;
    } else if (drive_.block_device && loop.backing == node_name(drive_.device)) {
      parent = -1;
      over = drive_.device;
    } else {
      for (size_t i = 0; i < found_.size(); ++i)
        if (loop.backing == node_name(found_[i].stacked.shown.device)) {
          parent = static_cast<int>(i);
          over = found_[i].stacked.shown.device;
          break;
        }
    }
    if (parent == -2) return false;
    // The name may be another file's, in another mount namespace: what the
    // loop driver recorded decides, where it can be read.
    uint64_t offset = loop.offset;
    if (std::optional<LoopBacking> backing = loop_backing_of(loop.device)) {
      const bool same = over ? backing->file_rdev == over
                             : !backing->file_rdev && backing->file_dev == drive_.file_dev &&
                                   backing->file_ino == drive_.file_ino;
      if (!same) return true;  // checked: over something else
      offset = backing->offset;
    }
    if (parent != kDriveFile) {
      add(child(parent, Stacking::Loop, loop.device, offset, loop.bytes));
      return true;
    }
    // The drive's first byte lies file_offset bytes into its file.
    const int64_t first = static_cast<int64_t>(offset) - static_cast<int64_t>(drive_.file_offset);
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min(first + static_cast<int64_t>(loop.bytes), static_cast<int64_t>(size_));
    if (end <= begin) return true;
    Found c;
    c.delta = first;
    c.stacked.kind = Stacking::Loop;
    c.stacked.shown = {loop.device, static_cast<uint64_t>(begin), static_cast<uint64_t>(end - begin)};
    add(c);
    return true;
  }

  static constexpr int kDriveFile = -3;

  const Drive& drive_;
  const uint64_t size_;
  Found root_;
  std::vector<Found> found_;
  std::map<dev_t, std::string> names_;
};

}  // namespace

std::vector<StackedDevice> stacked_devices(const Drive& d) { return Walk(d).run(); }

std::vector<ShownBytes> stacked_over(const std::vector<StackedDevice>& stack, uint64_t first_byte, uint64_t bytes,
                                     bool to_claim) {
  auto shows = [&](const StackedDevice& s) { return s.shown.shows_any(first_byte, bytes); };
  std::vector<ShownBytes> over;
  for (size_t i = 0; i < stack.size(); ++i) {
    const StackedDevice& s = stack[i];
    if (!shows(s)) continue;
    // A partitioned device gives way to its partitions that show some of the bytes.
    if (to_claim && s.partitioned &&
        std::any_of(stack.begin(), stack.end(), [&](const StackedDevice& part) {
          return part.parent == static_cast<int>(i) && part.kind == Stacking::Partition && shows(part);
        }))
      continue;
    over.push_back(s.shown);
  }
  return over;
}

}  // namespace fryzo
