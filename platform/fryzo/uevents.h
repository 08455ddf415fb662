// uevents.h --- the kernel's reports of its devices (uevents), as a hold reads them
#pragma once

namespace fryzo {

// A socket of the kernel's own uevents (multicast group 1), close on exec and
// non-blocking; -1 where none can be had. Each socket gets every event: a
// reader never takes one from another.
int open_uevents();

// Reads every event waiting; whether one was of a block device, or some
// were lost (the socket's queue overflowed).
bool drain_uevents(int fd);

// Whether the kernel sends its uevents to this process at all. It sends them
// only into network namespaces that the initial user namespace owns (in
// another, a socket binds and never hears a thing); where the owner cannot
// be known, the answer is no.
bool uevents_arrive();

}  // namespace fryzo
