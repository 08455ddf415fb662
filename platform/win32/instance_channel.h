// instance_channel.h --- the per-user socket through which a second start finds the running instance
//
// A Unix socket named after the program's window class, in $XDG_RUNTIME_DIR
// (else $STAVEMARK_HOME), mode 0600. A starting instance sends one activate
// byte; the running one answers 1 when it brought a window to the front, 0
// when it has none. Peers of another user and unexpected bytes are dropped.
// A path too long for a socket address is reached through its folder.
#pragma once

#include <cstdint>
#include <string>

namespace instance_channel {

constexpr char kActivate = 'A';

// The socket path for `name` (a window class name).
std::string socketPath(const std::string& name);

enum class Probe {
  NoInstance,  // nothing listens (a stale socket was removed)
  NoWindow,    // the running instance answered that it has no window to show
  Activated,   // the running instance brought its window to the front
  NotASocket,  // the path exists and is no socket
};

// Asks a running instance at `path` to show itself; waits at most
// `timeoutMs` for its answer (no answer counts as NoWindow).
Probe activate(const std::string& path, int timeoutMs);

// Sends `request` to the program listening at `path` and takes its answer:
// exactly four bytes (little-endian), then the end of the stream. False when
// nobody listens, the listener runs as another user, or no such answer
// arrives within `timeoutMs` in all.
bool query(const std::string& path, const std::string& request, int timeoutMs, uint32_t* answer);

// Binds and listens at `path` (mode 0600); the descriptor, or -1 with errno
// saying why.
int listen(const std::string& path);

// Takes one connection from `listenFd`: the connection's descriptor when the
// peer runs as this user and sent exactly the activate byte; otherwise the
// connection is closed and the answer is -1.
int acceptRequest(int listenFd);

// Answers and closes a connection from acceptRequest.
void reply(int connection, bool activated);

// Closes the listening descriptor and removes the socket file.
void close(int listenFd, const std::string& path);

}  // namespace instance_channel
