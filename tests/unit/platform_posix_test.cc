// The POSIX platform layer against the real system: files read a piece at a
// time, from a regular file and from a pipe; folders and missing files that
// do not open; the environment as the program reads it stays the process
// environment, which commands inherit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vanto-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A file's whole text, read a few bytes at a time as makefiles are read;
  // none when it does not open.
  static std::optional<std::string> ReadAll(const std::string& path) {
    std::unique_ptr<InputFile> file = SystemPlatform().files.OpenForReading(path, nullptr);
    if (file == nullptr) return std::nullopt;
    std::string text;
    std::string piece(7, '\0');
    while (const size_t n = file->Read(piece.data(), piece.size())) text.append(piece, 0, n);
    return text;
  }

  fs::path dir_;
};

TEST_F(PosixPlatformTest, FilesOpenForReadingFromTheirStart) {
  const std::string text = std::string("all: x\r\n\tcmd\0z\n", 15) + std::string(100, 'z');
  std::ofstream(Path("m.mak"), std::ios::binary) << text;
  EXPECT_EQ(ReadAll(Path("m.mak")), text);
  std::ofstream(Path("empty.mak"), std::ios::binary) << "";
  EXPECT_EQ(ReadAll(Path("empty.mak")), "");
  EXPECT_EQ(ReadAll(Path("missing.mak")), std::nullopt);
  fs::create_directory(Path("sub"));
  EXPECT_EQ(ReadAll(Path("sub")), std::nullopt);
}

// A name without a stamp, or a file that does not open, tells why; a
// missing one needs no reason.
TEST_F(PosixPlatformTest, NamesWithoutAStampSayWhy) {
  FileSystem& files = SystemPlatform().files;
  fs::create_directory(Path("sub"));
  fs::create_symlink(Path("loop"), Path("loop"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing", ""},
      {"sub", " (is a folder)"},
      {"loop", " (Too many levels of symbolic links)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileStamp stamp = files.StatFile(Path(c.name));
    EXPECT_FALSE(stamp.readable);
    EXPECT_EQ(files.Reason(stamp.error), c.reason);
    int error = 0;
    EXPECT_EQ(files.OpenForReading(Path(c.name), &error), nullptr);
    EXPECT_EQ(files.Reason(error), c.reason);
  }
}

// A pipe, named as /dev/stdin names one, is read until its writer closes it.
TEST_F(PosixPlatformTest, PipesAreReadToTheirEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "from: a pipe\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  EXPECT_EQ(ReadAll("/dev/fd/" + std::to_string(ends[0])), text);
  close(ends[0]);
}

TEST(PosixEnvironment, ReadsWhatTheProcessEnvironmentHolds) {
  Environment& env = SystemPlatform().env;
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(env.GetEnv("PATH"), std::optional<std::string>(path));
  EXPECT_EQ(env.GetEnv("VANTO_NO_SUCH_VARIABLE"), std::nullopt);
}

TEST(PosixEnvironment, ReadsBackEveryChangeAndPassesItOn) {
  Environment& env = SystemPlatform().env;
  (void)env.GetEnv("PATH");  // the variables have been read once
  for (const char* value : {"one", "two words", ""}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(env.SetEnv("VANTO_ENV_TEST", value));
    const char* passed_on = std::getenv("VANTO_ENV_TEST");
    if (*value == '\0') {
      EXPECT_EQ(env.GetEnv("VANTO_ENV_TEST"), std::nullopt);
      EXPECT_EQ(passed_on, nullptr);
    } else {
      EXPECT_EQ(env.GetEnv("VANTO_ENV_TEST"), std::optional<std::string>(value));
      ASSERT_NE(passed_on, nullptr);
      EXPECT_STREQ(passed_on, value);
    }
  }
}

}  // namespace
}  // namespace vanto
