// Block devices opened by number, and exclusive claims on them: the kernel's
// own arbitration of who may write a device. A device that is mounted (in any mount namespace), an
// active swap area, a member of md, device-mapper or LVM, or claimed by
// another program refuses the claim with EBUSY.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fryzo/device_stack.h"
#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"

namespace fryzo {

namespace {

uint32_t claim_error(int error) {
  if (error == EBUSY) return SB_ERROR_SHARING_VIOLATION;
  if (error == EACCES || error == EPERM || error == EROFS) return SB_ERROR_ACCESS_DENIED;
  return SB_ERROR_NOT_READY;
}

// Whether the handle is of a block device node for `device`; closes it
// when not.
int of_device(int fd, dev_t device) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The device's own node in /dev, as the kernel names it, when it is that
// device (whatever else /dev may hold under the name).
int node_handle(dev_t device) {
  const std::string node = device_node(device);
  if (node.empty()) return -1;
  return of_device(::open(node.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), device);
}

// A node of this process's own, where /dev shows none for the device (a
// container's /dev, a node removed): made in a folder of its own under /dev,
// kept by its handle alone and removed at once. Only a process that may make
// device nodes there gets one.
int private_handle(dev_t device) {
  char folder[] = "/dev/.stavemark-XXXXXX";
  if (!::mkdtemp(folder)) return -1;
  int fd = -1;
  const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0 && ::mknodat(dir, "node", S_IFBLK | 0600, device) == 0) {
    fd = ::openat(dir, "node", O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::unlinkat(dir, "node", 0);
  }
  if (dir >= 0) ::close(dir);
  ::rmdir(folder);
  return of_device(fd, device);
}

// What the walk finds over the disk's bytes besides the disk's own
// partitions, to claim: a partitioned loop's partitions stand for it.
std::vector<ShownBytes> disk_loops(const Drive& d, const std::vector<StackedDevice>& stack) {
  std::vector<ShownBytes> loops;
  for (const ShownBytes& shown : stacked_over(stack, 0, d.bytes(), true))
    if (std::none_of(stack.begin(), stack.end(), [&](const StackedDevice& s) {
          return s.drive_partition() && s.shown.device == shown.device;
        }))
      loops.push_back(shown);
  return loops;
}

}  // namespace

int device_handle(dev_t device) {
  const int fd = node_handle(device);
  return fd >= 0 ? fd : private_handle(device);
}

int open_handle(int handle, int flags) {
  return ::open(("/proc/self/fd/" + std::to_string(handle)).c_str(), flags | O_CLOEXEC | O_NONBLOCK);
}

int open_device(dev_t device, int flags) {
  const int handle = device_handle(device);
  if (handle < 0) {
    errno = ENODEV;
    return -1;
  }
  const int fd = open_handle(handle, flags);
  const int error = errno;
  ::close(handle);
  errno = error;
  return fd;
}

uint32_t claim_devices(const std::vector<dev_t>& devices, std::vector<Claim>* claims) {
  std::vector<Claim> taken;
  for (dev_t device : devices) {
    const int fd = open_device(device, O_RDONLY | O_EXCL);
    if (fd < 0) {
      const uint32_t why = claim_error(errno);
      release_claims(taken);
      return why;
    }
    taken.push_back({device, fd});
  }
  claims->insert(claims->end(), taken.begin(), taken.end());
  return SB_OK;
}

void release_claims(std::vector<Claim>& claims) {
  for (const Claim& c : claims) ::close(c.fd);
  claims.clear();
}

uint32_t claim_disk(Library& lib, size_t drive, const std::vector<StackedDevice>& stack) {
  Drive& d = lib.drives[drive];
  if (!d.block_device || d.claim >= 0) return SB_OK;
  // The claims this library holds on the disk's partitions stand in the way
  // of the disk's own: it takes their place.
  std::vector<Volume*> handed;
  for (Volume& v : lib.volumes) {
    std::optional<dev_t> partition = partition_device(d, v);
    if (v.drive != drive || v.claims.empty() || !partition) continue;
    for (auto c = v.claims.begin(); c != v.claims.end(); ++c)
      if (c->device == *partition) {
        ::close(c->fd);
        v.claims.erase(c);
        v.claimed_by_disk = true;
        handed.push_back(&v);
        break;
      }
  }
  std::vector<Claim> disk;
  uint32_t result = claim_devices({d.device}, &disk);
  if (result != SB_OK) {
    for (Volume* v : handed) {
      v->claimed_by_disk = false;
      if (std::optional<dev_t> partition = partition_device(d, *v)) claim_devices({*partition}, &v->claims);
    }
    return result;
  }
  d.claim = disk.front().fd;
  // The loops over the disk's bytes: those the locked volumes hold go over
  // to the disk, the others are claimed one by one.
  for (Volume& v : lib.volumes) {
    if (v.drive != drive || v.claims.empty()) continue;
    d.loop_claims.insert(d.loop_claims.end(), v.claims.begin(), v.claims.end());
    v.claims.clear();
    v.claimed_by_disk = true;
  }
  for (const ShownBytes& loop : disk_loops(d, stack)) {
    auto held = [&](const Claim& c) { return c.device == loop.device; };
    if (std::none_of(d.loop_claims.begin(), d.loop_claims.end(), held)) claim_devices({loop.device}, &d.loop_claims);
  }
  return SB_OK;
}

void release_disk(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (d.claim < 0) return;
  ::close(d.claim);
  d.claim = -1;
  // Volumes still locked get their devices' claims back: their partition's
  // claimed again, their loops' handed over.
  std::optional<std::vector<StackedDevice>> stack;
  for (Volume& v : lib.volumes) {
    if (v.drive != drive || !v.claimed_by_disk) continue;
    v.claimed_by_disk = false;
    if (!v.exclusive || v.deleted) continue;
    std::optional<dev_t> partition = partition_device(d, v);
    if (partition) claim_devices({*partition}, &v.claims);
    if (!stack) stack = stacked_devices(d);
    for (dev_t device : volume_claims(*stack, d, v)) {
      auto c = std::find_if(d.loop_claims.begin(), d.loop_claims.end(), [&](const Claim& h) { return h.device == device; });
      if (c == d.loop_claims.end()) continue;
      v.claims.push_back(*c);
      d.loop_claims.erase(c);
    }
  }
  release_claims(d.loop_claims);
}

}  // namespace fryzo
