// Pools of job tokens on POSIX systems: a pipe that other makes made and
// share keeps its bytes and stays as they set it; words that name no pipe
// this process has are not joined; the commands started inherit a pipe
// pool and take its tokens; a named pipe lives in a folder of its own under
// TMPDIR, removed with the pool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAuthWord = "--jobserver-auth=";

// A pipe as another make would make it, closed at the end of the test.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  std::string Auth() const { return std::to_string(fds[0]) + "," + std::to_string(fds[1]); }
  int fds[2] = {-1, -1};
};

TEST(PosixJobServer, KeepsTheBytesOfTheTokensOfASharedPipe) {
  Pipe shared;
  ASSERT_EQ(write(shared.fds[1], "ab", 2), 2);
  std::unique_ptr<JobServer> pool = SystemPlatform().processes.JoinJobServer(shared.Auth());
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->TryAcquire());
  EXPECT_TRUE(pool->TryAcquire());
  EXPECT_FALSE(pool->TryAcquire());
  // The other makes' description of the pipe is left as they made it.
  EXPECT_EQ(fcntl(shared.fds[0], F_GETFL) & O_NONBLOCK, 0);
  pool->Release();
  pool.reset();
  std::string back(2, '\0');
  ASSERT_EQ(read(shared.fds[0], back.data(), 2), 2);
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, "ab");
}

TEST(PosixJobServer, AReleaseWithoutATokenHeldGivesAPlainOne) {
  Pipe shared;
  std::unique_ptr<JobServer> pool = SystemPlatform().processes.JoinJobServer(shared.Auth());
  ASSERT_NE(pool, nullptr);
  pool->Release();
  char byte = 0;
  ASSERT_EQ(read(shared.fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, '+');
}

TEST(PosixJobServer, WordsThatNameNoPoolAreNotJoined) {
  Pipe one;
  Pipe other;
  char file_name[] = "/tmp/vanto-jobserver-XXXXXX";
  const int file = mkstemp(file_name);
  ASSERT_GE(file, 0);
  Pipe closed;
  const std::string closed_auth = closed.Auth();
  close(closed.fds[0]);
  close(closed.fds[1]);
  closed.fds[0] = closed.fds[1] = -1;
  const std::string cases[] = {
      "",
      "x",
      std::to_string(one.fds[0]),
      std::to_string(one.fds[0]) + ",",
      "," + std::to_string(one.fds[1]),
      "-1," + std::to_string(one.fds[1]),
      one.Auth() + ",",
      one.Auth() + "x",
      closed_auth,
      std::to_string(one.fds[0]) + "," + std::to_string(other.fds[1]),
      std::to_string(file) + "," + std::to_string(file),
      "fifo:",
      "fifo:/nonexistent/vanto-fifo",
      std::string("fifo:") + file_name,
  };
  for (const std::string& auth : cases) {
    EXPECT_EQ(SystemPlatform().processes.JoinJobServer(auth), nullptr) << auth;
  }
  close(file);
  unlink(file_name);
}

TEST(PosixJobServer, CommandsInheritAPipePoolAndTakeItsTokens) {
  Processes& processes = SystemPlatform().processes;
  int error = 0;
  std::unique_ptr<JobServer> pool = processes.CreateJobServer(2, JobServerStyle::kPipe, &error);
  ASSERT_NE(pool, nullptr) << error;
  const std::string auth = pool->MakeflagsWord().substr(kAuthWord.size());
  const std::string read_end = auth.substr(0, auth.find(','));
  const std::string write_end = auth.substr(auth.find(',') + 1);
  // One byte taken from the read end, and the write end open.
  const std::string script =
      "dd bs=1 count=1 <&" + read_end + " >/dev/null 2>&1 && : >&" + write_end;
  ChildProcess child;
  ASSERT_TRUE(processes.StartProcess({"/bin/sh", "-c", script}, "", "", &child, &error));
  std::int64_t code = -1;
  while (processes.WaitProcess(&child, 1000, &code, &error) == ChildState::kRunning) {
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(pool->TryAcquire());
  EXPECT_FALSE(pool->TryAcquire());
}

TEST(PosixJobServer, ANamedPipeLivesInAFolderOfItsOwnUnderTmpdir) {
  std::string pattern = (fs::temp_directory_path() / "vanto-tmpdir-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path tmpdir = pattern;
  const char* saved = getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", tmpdir.c_str(), 1);
  int error = 0;
  std::unique_ptr<JobServer> pool =
      SystemPlatform().processes.CreateJobServer(1, JobServerStyle::kFifo, &error);
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_NE(pool, nullptr) << error;
  const std::string word = pool->MakeflagsWord();
  const std::string prefix = std::string(kAuthWord) + "fifo:";
  ASSERT_EQ(word.substr(0, prefix.size()), prefix);
  const fs::path fifo = word.substr(prefix.size());
  EXPECT_EQ(fifo.parent_path().parent_path(), tmpdir);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::status(fifo.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  pool.reset();
  EXPECT_FALSE(fs::exists(fifo.parent_path()));
  fs::remove_all(tmpdir);
}

}  // namespace
}  // namespace vanto
