// passed_descriptors.h --- what a started program gets beside its standard streams: the descriptors meant for it, nothing else
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace stvattach {

// Copies of the descriptors meant for a program about to be started (a mount
// tool gets held folders and files, the helper its answer pipe). In the
// program they are 3, 4, ... in the order given, and every other descriptor
// above the standard streams is closed there: whatever this process holds,
// or its caller left open without close-on-exec, stays behind. The copies
// close with the object.
class PassedDescriptors {
 public:
  explicit PassedDescriptors(const std::vector<int>& fds = {});
  PassedDescriptors(const PassedDescriptors&) = delete;
  PassedDescriptors& operator=(const PassedDescriptors&) = delete;
  ~PassedDescriptors();

  // False when a copy could not be made.
  bool ok() const { return ok_; }
  // "/proc/self/fd/N" of the descriptor given at `index`, as the program sees it.
  static std::string path(size_t index);
  // Adds the moves and the closing to a spawn's actions (after those of the
  // standard streams); false when they could not be added.
  bool add_to(posix_spawn_file_actions_t* actions) const;
  // The same in a child forked to start the program, before its exec: system
  // calls only, so a child of a process with threads may call it.
  bool apply() const;

 private:
  std::vector<int> copies_;
  bool ok_ = true;
};

}  // namespace stvattach
