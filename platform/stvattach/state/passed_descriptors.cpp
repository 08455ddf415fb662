// passed_descriptors.cpp --- moving a program's descriptors into place and closing the rest at its start
//
// The copies are made above the numbers they take in the program, so no move
// lands on a copy still to be moved; closing from past the last number then
// takes the copies too.
#include "platform/stvattach/state/passed_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace stvattach {

namespace {

constexpr int kFirstPassed = 3;

}  // namespace

PassedDescriptors::PassedDescriptors(const std::vector<int>& fds) {
  const int above = kFirstPassed + static_cast<int>(fds.size());
  for (int fd : fds) {
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, above) : -1;
    if (copy < 0) ok_ = false;
    copies_.push_back(copy);
  }
}

PassedDescriptors::~PassedDescriptors() {
  for (int fd : copies_)
    if (fd >= 0) ::close(fd);
}

std::string PassedDescriptors::path(size_t index) {
  return "/proc/self/fd/" + std::to_string(kFirstPassed + static_cast<int>(index));
}

bool PassedDescriptors::add_to(posix_spawn_file_actions_t* actions) const {
  for (size_t i = 0; i < copies_.size(); ++i)
    if (posix_spawn_file_actions_adddup2(actions, copies_[i], kFirstPassed + static_cast<int>(i)) != 0) return false;
  return posix_spawn_file_actions_addclosefrom_np(actions, kFirstPassed + static_cast<int>(copies_.size())) == 0;
}

bool PassedDescriptors::apply() const {
  for (size_t i = 0; i < copies_.size(); ++i)
    if (::dup2(copies_[i], kFirstPassed + static_cast<int>(i)) < 0) return false;
  return ::close_range(static_cast<unsigned>(kFirstPassed + copies_.size()), UINT_MAX, 0) == 0;
}

}  // namespace stvattach
