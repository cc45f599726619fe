// The Windows platform layer against the real system: stamps of files that
// cannot be opened, files read a piece at a time, versions of files, the
// system's error numbers and their texts, environment names without regard
// to case, exit codes that look like errors or like a running child and
// those of a child the system ended, the shell's program lookup, response
// files with CR LF, names outside the ANSI code page and long paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exec/response_file.h"
#include "platform/platform.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64];
    std::snprintf(name, sizeof name, "vanto-platform-%lu-%lu", GetCurrentProcessId(),
                  GetTickCount());
    dir_ = fs::temp_directory_path() / name;
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A file of the test folder, named in UTF-8 as the program names files.
  std::string Path(const std::string& name) const { return (dir_.string() + "\\") + name; }

  static void Write(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }

  // Gives a file a last-write time in 100-nanosecond ticks since 1601 UTC.
  static void SetWriteTicks(const std::string& path, std::uint64_t ticks) {
    FILETIME utc{};
    utc.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &utc));
    CloseHandle(file);
  }

  // Ticks since 1601 of a moment in seconds since 1970, plus some ticks.
  static std::uint64_t TicksOf(std::int64_t unix_seconds, std::uint64_t extra_ticks = 0) {
    return static_cast<std::uint64_t>(unix_seconds + 11'644'473'600) * 10'000'000u + extra_ticks;
  }

  // Runs a command line and returns the exit code the platform reports
  // (and whether it counts the child as killed).
  std::int64_t ExitCodeOf(const std::string& command_line, bool* killed = nullptr) {
    Platform os = SystemPlatform();
    ChildProcess child;
    int error = 0;
    EXPECT_TRUE(os.processes.StartProcess({}, command_line, dir_.string(), &child, &error))
        << command_line << ": error " << error;
    for (;;) {
      std::int64_t code = 0;
      const ChildState state = os.processes.WaitProcess(&child, 100, &code, &error);
      if (state == ChildState::kRunning) continue;
      EXPECT_EQ(state, ChildState::kEnded) << command_line << ": error " << error;
      if (killed != nullptr) *killed = child.killed;
      return code;
    }
  }

  // A file's whole text, read a few bytes at a time as makefiles are read;
  // none when it does not open.
  static std::optional<std::string> ReadAll(FileSystem& files, const std::string& path) {
    std::unique_ptr<InputFile> file = files.OpenForReading(path, nullptr);
    if (file == nullptr) return std::nullopt;
    std::string text;
    std::string piece(7, '\0');
    while (const size_t n = file->Read(piece.data(), piece.size())) text.append(piece, 0, n);
    return text;
  }

  static std::string ComSpec() {
    return SystemPlatform().env.GetEnv("COMSPEC").value_or("cmd.exe");
  }

  fs::path dir_;
};

TEST_F(Win32PlatformTest, StampOfAFileInUtcToTheTick) {
  FileSystem& files = SystemPlatform().files;
  Write(Path("a.txt"), "12345");
  SetWriteTicks(Path("a.txt"), TicksOf(983577599, 1234567));  // 2001-03-02 23:59:59.1234567
  const FileStamp stamp = files.StatFile(Path("a.txt"));
  EXPECT_TRUE(stamp.readable);
  EXPECT_TRUE(stamp.time_ok);
  EXPECT_EQ(stamp.type, 1);
  EXPECT_EQ(stamp.size, 5);
  EXPECT_EQ(stamp.modified.seconds, 983577599);
  EXPECT_EQ(stamp.modified.nanoseconds, 123456700);

  // Before 1970 the seconds go below zero and the nanoseconds stay positive.
  SetWriteTicks(Path("a.txt"), TicksOf(-2, 5));
  const FileStamp early = files.StatFile(Path("a.txt"));
  EXPECT_EQ(early.modified.seconds, -2);
  EXPECT_EQ(early.modified.nanoseconds, 500);
}

TEST_F(Win32PlatformTest, UtcOffsetIsLocalTimeLessUtc) {
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  FILETIME local_ft{}, utc_ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&local, &local_ft));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &utc_ft));
  auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  // Rounded to the quarter hour, the smallest step of any zone.
  const std::int64_t seconds = (ticks(local_ft) - ticks(utc_ft)) / 10'000'000;
  const std::int64_t rounded = (seconds + (seconds >= 0 ? 450 : -450)) / 900 * 900;
  EXPECT_EQ(SystemPlatform().files.UtcOffsetNow(), rounded);
}

TEST_F(Win32PlatformTest, NoStampForMissingDirectoryOrHeldOpenFiles) {
  FileSystem& files = SystemPlatform().files;
  EXPECT_FALSE(files.StatFile(Path("missing.txt")).readable);
  EXPECT_EQ(files.Reason(files.StatFile(Path("missing.txt")).error), "");
  fs::create_directory(Path("sub"));
  EXPECT_FALSE(files.StatFile(Path("sub")).readable);
  EXPECT_EQ(files.Reason(files.StatFile(Path("sub")).error), " (is a folder)");
  EXPECT_TRUE(files.FileExists(Path("sub")));
  int error = 0;
  EXPECT_EQ(files.OpenForReading(Path("sub"), &error), nullptr);
  EXPECT_EQ(files.Reason(error), " (is a folder)");

  Write(Path("held.txt"), "x");
  HANDLE held = CreateFileA(Path("held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(files.StatFile(Path("held.txt")).readable);
  EXPECT_EQ(files.Reason(files.StatFile(Path("held.txt")).error), " (Permission denied)");
  CloseHandle(held);
  EXPECT_TRUE(files.StatFile(Path("held.txt")).readable);
}

// A makefile is read a piece at a time, also while another program holds it
// open for writing; a folder or a missing file does not open.
TEST_F(Win32PlatformTest, FilesOpenForReadingBesideWriters) {
  FileSystem& files = SystemPlatform().files;
  const std::string text = "all: x\r\n\tcmd\r\n" + std::string(100, 'z');
  Write(Path("m.mak"), text);
  HANDLE writer =
      CreateFileA(Path("m.mak").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(files, Path("m.mak")), text);
  CloseHandle(writer);
  EXPECT_EQ(ReadAll(files, Path("missing.mak")), std::nullopt);
  fs::create_directory(Path("sub"));
  EXPECT_EQ(ReadAll(files, Path("sub")), std::nullopt);
}

TEST_F(Win32PlatformTest, TouchSetsTheTimeAndReportsMissingFiles) {
  FileSystem& files = SystemPlatform().files;
  Write(Path("t.txt"), "keep");
  SetWriteTicks(Path("t.txt"), TicksOf(983520930));  // 2001-03-02 08:15:30
  EXPECT_EQ(files.TouchFile(Path("t.txt")), 0);
  EXPECT_GT(files.StatFile(Path("t.txt")).modified.seconds, 983520930 + 86400);

  const int missing = files.TouchFile(Path("new.txt"));
  EXPECT_TRUE(files.IsNotFoundError(missing));
  EXPECT_EQ(files.CreateEmptyFile(Path("new.txt")), 0);
  EXPECT_TRUE(files.StatFile(Path("new.txt")).readable);

  // A file that another process holds open without sharing cannot be
  // touched (a read-only one neither, except for an administrator).
  HANDLE held = CreateFileA(Path("t.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const int in_use = files.TouchFile(Path("t.txt"));
  CloseHandle(held);
  EXPECT_NE(in_use, 0);
  EXPECT_FALSE(files.IsNotFoundError(in_use));
  EXPECT_FALSE(files.ErrorText(in_use).empty());
}

TEST_F(Win32PlatformTest, VersionsTellAChangedFileFromAnUnchangedOne) {
  FileSystem& files = SystemPlatform().files;
  EXPECT_FALSE(files.VersionOf(Path("none.txt")).exists);
  Write(Path("v.txt"), "abc");
  SetWriteTicks(Path("v.txt"), TicksOf(983577599, 1234567));
  const FileVersion before = files.VersionOf(Path("v.txt"));
  EXPECT_TRUE(before.exists);
  EXPECT_FALSE(before.directory);
  EXPECT_EQ(before.size, 3);
  EXPECT_EQ(before.modified_ns, 983577599LL * 1'000'000'000 + 123456700);
  EXPECT_NE(before.id, 0u);
  EXPECT_EQ(files.VersionOf(Path("v.txt")), before);

  // Held open without sharing, it still has the same version.
  HANDLE held = CreateFileA(Path("v.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.VersionOf(Path("v.txt")), before);
  CloseHandle(held);

  SetWriteTicks(Path("v.txt"), TicksOf(983577599, 1234568));  // one tick later
  EXPECT_NE(files.VersionOf(Path("v.txt")), before);
  fs::create_directory(Path("sub"));
  EXPECT_TRUE(files.VersionOf(Path("sub")).directory);
}

// Error numbers are the system's; their texts read as on other systems.
TEST_F(Win32PlatformTest, WritesAndTouchesReportTheSystemsErrors) {
  FileSystem& files = SystemPlatform().files;
  EXPECT_EQ(files.WriteNewFile(Path("w.txt"), "text\n"), 0);
  EXPECT_EQ(ReadAll(files, Path("w.txt")), "text\n");
  // A name that is taken is neither written nor truncated.
  const int again = files.WriteNewFile(Path("w.txt"), "other");
  EXPECT_TRUE(files.IsExistsError(again));
  EXPECT_EQ(files.ErrorText(again), "File exists");
  EXPECT_EQ(ReadAll(files, Path("w.txt")), "text\n");

  fs::create_directory(Path("sub"));
  EXPECT_TRUE(files.IsExistsError(files.WriteNewFile(Path("sub"), "x")));
  const int touch_folder = files.TouchFile(Path("sub"));
  EXPECT_NE(touch_folder, 0);
  EXPECT_FALSE(files.IsNotFoundError(touch_folder));

  const int no_folder = files.WriteNewFile(Path("missing\\w.txt"), "x");
  EXPECT_TRUE(files.IsNotFoundError(no_folder));
  EXPECT_EQ(files.ErrorText(no_folder), "No such file or directory");
  EXPECT_FALSE(fs::exists(Path("missing")));

  // Errors without a C runtime counterpart get the system's message.
  const std::string other = files.ErrorText(ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(other.empty());
  EXPECT_NE(other.back(), '\n');
}

TEST_F(Win32PlatformTest, EnvironmentNamesMatchWithoutRegardToCase) {
  Environment& env = SystemPlatform().env;
  ASSERT_TRUE(env.SetEnv("VantoMixedCase", "value"));
  EXPECT_EQ(env.GetEnv("VANTOMIXEDCASE"), "value");
  EXPECT_EQ(env.GetEnv("vantomixedcase"), "value");
  ASSERT_TRUE(env.SetEnv("VANTOMIXEDCASE", "other"));
  EXPECT_EQ(env.GetEnv("VantoMixedCase"), "other");
  ASSERT_TRUE(env.SetEnv("vantomixedcase", ""));
  EXPECT_EQ(env.GetEnv("VantoMixedCase"), std::nullopt);
  EXPECT_TRUE(env.SetEnv("VantoNeverSet", ""));
}

TEST_F(Win32PlatformTest, DirectoryChangesAndTheSearchPath) {
  Environment& env = SystemPlatform().env;
  int error = 0;
  const std::string before = env.CurrentDir();
  fs::create_directory(Path("sub"));
  ASSERT_TRUE(env.ChangeDir(Path("sub"), &error));
  EXPECT_EQ(fs::path(env.CurrentDir()), fs::path(Path("sub")));
  EXPECT_FALSE(env.ChangeDir(Path("missing"), &error));
  EXPECT_TRUE(SystemPlatform().files.IsNotFoundError(error));
  Write(Path("sub\\default.mak"), "");
  EXPECT_EQ(env.FindOnSearchPath("default.mak"), env.CurrentDir() + "\\default.mak");
  ASSERT_TRUE(env.ChangeDir(before, &error));

  const std::optional<std::string> path = env.GetEnv("PATH");
  ASSERT_TRUE(env.SetEnv("PATH", Path("none") + ";" + Path("sub")));
  EXPECT_EQ(env.FindOnSearchPath("default.mak"), Path("sub") + "\\default.mak");
  EXPECT_EQ(env.FindOnSearchPath("absent.mak"), std::nullopt);
  env.SetEnv("PATH", path.value_or(""));
}

TEST_F(Win32PlatformTest, ExitCodesThatLookLikeErrorsOrARunningChild) {
  const std::string shell = ComSpec();
  EXPECT_EQ(ExitCodeOf(shell + " /c exit 0"), 0);
  EXPECT_EQ(ExitCodeOf(shell + " /c exit 3"), 3);
  // -2 comes back as the 32-bit value; 259 is what a running child reports
  // when asked, yet this child has ended.
  EXPECT_EQ(ExitCodeOf(shell + " /c exit -2"), 4294967294);
  EXPECT_EQ(ExitCodeOf(shell + " /c exit 259"), 259);
}

// A child that the system ended with an exception code counts as killed,
// one that chose its exit code, however large, does not.
TEST_F(Win32PlatformTest, ExceptionCodesOfTheSystemCountAsKilled) {
  const std::string shell = ComSpec();
  const struct {
    const char* code;
    std::int64_t exit_code;
    bool killed;
  } cases[] = {
      {"3", 3, false},
      {"-1", 0xFFFFFFFF, false},
      {"-2", 0xFFFFFFFE, false},
      {"-1073741819", 0xC0000005, true},  // an access violation
      {"-1073741510", 0xC000013A, true},  // Ctrl+C
      {"-1073741571", 0xC00000FD, true},  // a stack overflow
  };
  for (const auto& c : cases) {
    bool killed = !c.killed;
    EXPECT_EQ(ExitCodeOf(shell + " /c exit " + c.code, &killed), c.exit_code) << c.code;
    EXPECT_EQ(killed, c.killed) << c.code;
  }
  EXPECT_EQ(SystemPlatform().processes.HeldInterrupt(), 0);
}

TEST_F(Win32PlatformTest, StartingAMissingProgramFailsWithTheSystemError) {
  ChildProcess child;
  int error = 0;
  EXPECT_FALSE(SystemPlatform().processes.StartProcess(
      {}, Path("no-such-program.exe") + " x", dir_.string(), &child, &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32PlatformTest, ProgramLookupFindsProgramsAlongThePathAndInTheDirectory) {
  Processes& processes = SystemPlatform().processes;
  const std::optional<std::string> shell = processes.FindProgram("cmd", dir_.string());
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(fs::path(*shell).filename().string().size(), 7u);
  EXPECT_EQ(_stricmp(fs::path(*shell).filename().string().c_str(), "cmd.exe"), 0);

  fs::copy_file(*shell, Path("mytool.exe"));
  const std::optional<std::string> mine = processes.FindProgram("mytool", dir_.string());
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(_stricmp(mine->c_str(), Path("mytool.exe").c_str()), 0);

  EXPECT_EQ(processes.FindProgram("no-such-program-anywhere", dir_.string()), std::nullopt);
  EXPECT_EQ(processes.FindProgram("", dir_.string()), std::nullopt);

  // The value the system's lookup returned, for the trace.
  int result = 0;
  ASSERT_TRUE(processes.FindProgram("mytool", dir_.string(), &result).has_value());
  EXPECT_GT(result, 32);
  EXPECT_FALSE(processes.FindProgram("no-such-program-anywhere", dir_.string(), &result));
  EXPECT_LE(result, 32);
}

TEST_F(Win32PlatformTest, ResponseFileLinesEndWithCarriageReturnAndLineFeed) {
  Platform os = SystemPlatform();
  Environment& env = os.env;
  int error = 0;
  const std::string before = env.CurrentDir();
  ASSERT_TRUE(env.ChangeDir(dir_.string(), &error));
  const std::string expanded = "link /NOLOGO a.obj,b.obj " + std::string(120, 'x');
  std::vector<std::string> words = {"link", "/NOLOGO", "a.obj,b.obj", std::string(120, 'x')};
  std::string text_to_start;
  const ResponsePrograms programs = std::vector<std::string>{"link"};
  std::string failure;
  ResponseFile file = PrepareResponseFile(os.files, 0, os.shell.text_line_end, programs, expanded,
                                          &words, &text_to_start, &failure);
  ASSERT_EQ(file.name(), kResponseFileName);
  EXPECT_EQ(ReadAll(os.files, kResponseFileName),
            "/NOLOGO +\r\na.obj,\r\nb.obj +\r\n" + std::string(120, 'x') + " +\r\n;\r\n");
  EXPECT_EQ(text_to_start, "link @VANTO.$$$");
  file.Remove();
  EXPECT_FALSE(os.files.FileExists(kResponseFileName));
  env.ChangeDir(before, &error);
}

TEST_F(Win32PlatformTest, NamesOutsideTheAnsiCodePageAndLongPaths) {
  FileSystem& files = SystemPlatform().files;
  // UTF-8 through the A functions: the manifest makes it their code page.
  const std::string name = Path("gr\xc3\xbc\xc3\x9f-\xe5\x90\x8d\xe5\x89\x8d.txt");
  ASSERT_EQ(files.WriteNewFile(name, "text"), 0);
  EXPECT_EQ(ReadAll(files, name), "text");
  EXPECT_TRUE(files.StatFile(name).readable);
  EXPECT_TRUE(fs::exists(fs::u8path(name)));
}

TEST_F(Win32PlatformTest, PathsLongerThan260Characters) {
  FileSystem& files = SystemPlatform().files;
  std::string deep = dir_.string();
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    if (!CreateDirectoryA(deep.c_str(), nullptr) && GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
      // The manifest asks for long paths; the system grants them only when
      // it is set up to (LongPathsEnabled), and Wine's A functions never do.
      GTEST_SKIP() << "this system takes no paths of " << deep.size() << " characters";
    }
    ASSERT_TRUE(fs::is_directory(fs::u8path(deep))) << deep.size();
  }
  const std::string long_name = deep + "\\file.txt";
  ASSERT_EQ(files.WriteNewFile(long_name, "deep"), 0);
  EXPECT_TRUE(files.StatFile(long_name).readable);
  EXPECT_EQ(files.TouchFile(long_name), 0);
}

}  // namespace
}  // namespace vanto
