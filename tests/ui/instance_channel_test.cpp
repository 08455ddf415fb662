// instance_channel_test.cpp --- the single-instance socket: answers, stale sockets, hostile peers
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/instance_channel.h"
#include "tests/support/temp_dir.h"

namespace {

using instance_channel::Probe;

// Connects to `path` and sends `bytes`; answers the reply byte, or -1 when
// the connection was closed without one.
int rawRequest(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -2;
  }
  (void)::send(fd, bytes.data(), bytes.size(), 0);
  char reply = 0;
  int answer = ::recv(fd, &reply, 1, 0) == 1 ? reply : -1;
  ::close(fd);
  return answer;
}

// Rows: a socket in the scratch folder, and one whose path is longer than a
// socket address holds (a settings folder deep in a build tree).
class ActivateTest : public ::testing::TestWithParam<bool> {};

TEST_P(ActivateTest, RunningInstanceAnswersTheActivateByte) {
  stvtest::TempDir dir;
  std::string folder = dir.path();
  if (GetParam()) {
    folder += "/" + std::string(60, 'f') + "/" + std::string(60, 'g');
    std::filesystem::create_directories(folder);
  }
  const std::string path = folder + "/PROBEFX_DUMMY_APPLICATION_WINDOW";
  ASSERT_EQ(path.size() > sizeof(sockaddr_un::sun_path), GetParam());
  int listener = instance_channel::listen(path);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (bool activated : {true, false}) {
    std::thread server([&] {
      int connection = instance_channel::acceptRequest(listener);
      ASSERT_GE(connection, 0);
      instance_channel::reply(connection, activated);
    });
    EXPECT_EQ(instance_channel::activate(path, 5000), activated ? Probe::Activated : Probe::NoWindow);
    server.join();
  }
  instance_channel::close(listener, path);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(InstanceChannel, ActivateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PathLongerThanASocketAddress" : "ShortPath";
                         });

TEST(InstanceChannel, UnexpectedBytesAreDroppedWithoutAnswer) {
  stvtest::TempDir dir;
  const std::string path = dir.file("channel");
  int listener = instance_channel::listen(path);
  ASSERT_GE(listener, 0);
  for (const std::string& bytes : {std::string("AB"), std::string("x"), std::string()}) {
    int answer = -3;
    std::thread client([&] { answer = rawRequest(path, bytes); });
    EXPECT_EQ(instance_channel::acceptRequest(listener), -1) << bytes;
    client.join();
    EXPECT_EQ(answer, -1) << bytes;
  }
  instance_channel::close(listener, path);
}

TEST(InstanceChannel, StaleSocketIsRemovedAndOtherFilesAreRefused) {
  stvtest::TempDir dir;
  const std::string path = dir.file("stale");
  int listener = instance_channel::listen(path);
  ASSERT_GE(listener, 0);
  ::close(listener);  // the instance died; its socket file stays
  EXPECT_EQ(instance_channel::activate(path, 1000), Probe::NoInstance);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  const std::string file = dir.file("plain");
  std::ofstream(file) << "not a socket";
  EXPECT_EQ(instance_channel::activate(file, 1000), Probe::NotASocket);
  EXPECT_EQ(::access(file.c_str(), F_OK), 0);  // never removed
}

TEST(InstanceChannel, PeerOfAnotherUserIsDropped) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  stvtest::TempDir dir;
  const std::string path = dir.file("channel");
  int listener = instance_channel::listen(path);
  ASSERT_GE(listener, 0);
  // Let the other user reach the socket at all, so that only the uid check stands.
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(path.c_str(), 0666);
  pid_t child = ::fork();
  if (child == 0) {
    // From inside the folder: the folders above it (a private TMPDIR) may be closed to that user.
    if (::chdir(dir.path().c_str()) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(rawRequest("channel", "A") == -1 ? 0 : 1);
  }
  EXPECT_EQ(instance_channel::acceptRequest(listener), -1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The peer never gets an answer byte (1 would mean it read one).
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  instance_channel::close(listener, path);
}

}  // namespace
