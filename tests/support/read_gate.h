// read_gate.h --- a file whose reads wait for the case, by the kernel's leave
//
// A case that must act while a program is busy with a file (Cancel in the
// middle of a commit) cannot win a race against it: the program may be done
// before the case has found its window. The kernel can make the reads wait
// instead (fanotify's permission events), so the program stays exactly where
// it was, however fast it or however slow the machine.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stvtest {

class ReadGate {
 public:
  // Watches every read of the file at `path` from now on; they all go
  // through until hold(). Throws FixtureError when the kernel will not
  // watch it (this needs CAP_SYS_ADMIN): see available().
  explicit ReadGate(const std::string& path);
  // Lets whatever waits go, then stops watching.
  ~ReadGate();
  ReadGate(const ReadGate&) = delete;
  ReadGate& operator=(const ReadGate&) = delete;

  // Whether this process may watch reads that way.
  static bool available();

  // From now on, a read made by a thread that is not its process's main
  // thread waits, until release(). A program's main thread runs its
  // windows: it answers the case meanwhile, while its worker stops.
  void hold();
  // Lets every waiting read go, and the reads after it.
  void release();
  // How many reads wait now.
  size_t waiting();

 private:
  void serve();
  void answer(int event_fd);

  int group_ = -1;  // the fanotify group
  int wake_ = -1;   // an eventfd that stops the server
  std::mutex mutex_;
  bool holding_ = false;
  std::vector<int> held_;  // the events of waiting reads, unanswered
  std::thread server_;
};

}  // namespace stvtest
