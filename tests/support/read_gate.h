// read_gate.h --- a file whose reads wait for the case, by the kernel's leave
//
// A case that must act while a program is busy with a file (Cancel in the
// middle of a commit) cannot win a race against it: the program may be done
// before the case has found its window. The kernel can make the reads wait
// instead (fanotify's permission events), so the program stays exactly where
// it was, however fast it or however slow the machine.
//
// What the kernel holds: since Linux 6.14 it decides when a file is opened
// whether reads through that descriptor raise permission events at all, and
// they do only when something already watched that file for them then (a
// mark on the file, on its folder for its children, on its mount or on its
// file system). A descriptor opened before the gate is therefore never held
// (on 6.18 here, not even while another group watched another file of the
// same file system); one opened after it is. Older kernels hold every read
// of the file. So make the gate before the program opens the file.
//
// A read the gate holds waits in the kernel uninterruptibly, which /proc
// shows as a wait on a device (D): the gate tells program_work.h it is the
// test's doing, so a program whose reads it holds still counts as standing
// still unless something else of it works.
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
  // Watches the reads of the file at `path` through descriptors opened from
  // now on (see above for those opened before); they all go through until
  // hold(). Throws FixtureError when the kernel will not watch it (this
  // needs CAP_SYS_ADMIN): see available().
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
  // A waiting read: its event, unanswered, and the thread that reads.
  struct Held {
    int event_fd;
    pid_t tid;
  };

  void serve();
  void answer(int event_fd);

  int group_ = -1;  // the fanotify group
  int wake_ = -1;   // an eventfd that stops the server
  std::mutex mutex_;
  bool holding_ = false;
  std::vector<Held> held_;
  std::thread server_;
};

}  // namespace stvtest
