// The operating system on Windows, through the A functions of the Win32
// interface (UTF-8 by the program's manifest).
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace vanto {

namespace {

// A FILETIME (100-nanosecond ticks since 1601-01-01 UTC) as UTC seconds and
// nanoseconds since 1970.
FileTime FromFileTime(const FILETIME& time) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const auto since_1601 = static_cast<std::int64_t>(ticks);
  FileTime t;
  t.seconds = since_1601 / kTicksPerSecond - kSecondsFrom1601To1970;
  t.nanoseconds = static_cast<std::int32_t>((since_1601 % kTicksPerSecond) * 100);
  return t;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  if (last == '\\' || last == '/' || last == ':') return dir + name;
  return dir + "\\" + name;
}

// A variable's value, however long; none when it is not set.
std::optional<std::string> ReadVariable(const std::string& name) {
  std::string value(256, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableA(name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (got == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (got < value.size()) {
      value.resize(got);
      return value;
    }
    value.resize(got);  // the size it needs, with the terminator
  }
}

class Win32FileSystem : public FileSystem {
 public:
  // The file is opened for reading, existing only, shared with nobody: a
  // directory or a file that another process holds open has no stamp.
  FileStamp StatFile(const std::string& path) override {
    FileStamp stamp;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return stamp;
    stamp.readable = true;
    stamp.size = static_cast<std::int32_t>(GetFileSize(file, nullptr));
    switch (GetFileType(file)) {
      case FILE_TYPE_DISK: stamp.type = 1; break;
      case FILE_TYPE_CHAR: stamp.type = 2; break;
      case FILE_TYPE_PIPE: stamp.type = 3; break;
      default: stamp.type = 0; break;
    }
    FILETIME written{};
    const bool read = GetFileTime(file, nullptr, nullptr, &written) != 0;
    const bool closed = CloseHandle(file) != 0;
    stamp.time_ok = read && closed;
    if (stamp.time_ok) stamp.modified = FromFileTime(written);
    return stamp;
  }

  // Stamps are read one at a time: reading one holds the file open without
  // sharing, which would make the program's own opening of it fail meanwhile.
  unsigned ParallelReaders() override { return 1; }

  LocalTime Now() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    LocalTime t;
    t.year = static_cast<std::int16_t>(now.wYear);
    t.month = static_cast<std::uint8_t>(now.wMonth);
    t.day = static_cast<std::uint8_t>(now.wDay);
    t.hour = static_cast<std::uint8_t>(now.wHour);
    t.minute = static_cast<std::uint8_t>(now.wMinute);
    t.second = static_cast<std::uint8_t>(now.wSecond);
    return t;
  }

  // The bias of the zone, and of its daylight time while that is in force,
  // counts minutes west of Greenwich.
  std::int32_t UtcOffsetNow() override {
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    if (which == TIME_ZONE_ID_INVALID) return 0;
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    return static_cast<std::int32_t>(-bias * 60);
  }

  bool FileExists(const std::string& path) override { return Exists(path); }

  bool ReadFile(const std::string& path, std::string* contents) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    contents->clear();
    std::string chunk(1 << 16, '\0');
    DWORD got = 0;
    // A read error ends the text like its end.
    while (::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
           got > 0) {
      contents->append(chunk, 0, got);
    }
    CloseHandle(file);
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& contents) override {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    return std::fclose(f) == 0 && written;
  }

  void RemoveFile(const std::string& path) override { DeleteFileA(path.c_str()); }

  int TouchFile(const std::string& path) override {
    return _utime(path.c_str(), nullptr) == 0 ? 0 : errno;
  }

  int CreateEmptyFile(const std::string& path) override {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return errno;
    _close(fd);
    return 0;
  }

  bool IsNotFoundError(int error) override { return error == ENOENT; }

  std::string ErrorText(int error) override { return std::strerror(error); }
};

class Win32Environment : public Environment {
 public:
  // Names match without regard to letter case, as the system matches them.
  std::optional<std::string> GetEnv(const std::string& name) override {
    std::optional<std::string> value = ReadVariable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  }

  bool SetEnv(const std::string& name, const std::string& value) override {
    return SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str()) != 0 ||
           (value.empty() && GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  }

  std::string CurrentDir() override {
    std::string dir(MAX_PATH, '\0');
    for (;;) {
      const DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(dir.size()), dir.data());
      if (got == 0) return ".";
      if (got < dir.size()) {
        dir.resize(got);
        return dir;
      }
      dir.resize(got);
    }
  }

  // _chdir also records the drive's new directory in the environment
  // ("=C:" and the like), where child command processors find it.
  bool ChangeDir(const std::string& path, int* error) override {
    if (_chdir(path.c_str()) == 0) return true;
    *error = errno;
    return false;
  }

  std::optional<std::string> FindOnSearchPath(const std::string& name) override {
    const std::string here = JoinPath(CurrentDir(), name);
    if (Exists(here)) return here;
    const std::optional<std::string> path = ReadVariable("PATH");
    if (!path) return std::nullopt;
    for (size_t start = 0;;) {
      const size_t semicolon = path->find(';', start);
      const std::string entry = path->substr(start, semicolon - start);
      if (!entry.empty()) {
        const std::string candidate = JoinPath(entry, name);
        if (Exists(candidate)) return candidate;
      }
      if (semicolon == std::string::npos) return std::nullopt;
      start = semicolon + 1;
    }
  }
};

class Win32Processes : public Processes {
 public:
  // The shell's lookup: the program to start for the name, also for a
  // document with an associated program. Any value above 32 means found.
  std::optional<std::string> FindProgram(const std::string& name, const std::string& dir) override {
    if (name.empty()) return std::nullopt;
    char found[MAX_PATH + 1] = "";
    const auto result = reinterpret_cast<INT_PTR>(
        FindExecutableA(name.c_str(), dir.empty() ? nullptr : dir.c_str(), found));
    if (result <= 32 || found[0] == '\0') return std::nullopt;
    return std::string(found);
  }

  bool StartProcess(const std::vector<std::string>& argv, const std::string& command_line,
                    const std::string& dir, ChildProcess* child, int* error) override {
    // The child gets this program's startup information with its console
    // window minimised and not activated, and this program's current
    // standard output and error. The C runtime's hand-over of its open
    // files is not passed on: those handles are this program's parent's.
    STARTUPINFOA startup{};
    GetStartupInfoA(&startup);
    if (!(startup.dwFlags & STARTF_USESTDHANDLES)) startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.cbReserved2 = 0;
    startup.lpReserved2 = nullptr;

    // A program path with blanks is quoted, so that the system cannot take
    // a shorter path for the program.
    std::string line = command_line;
    const std::string& program = argv.empty() ? std::string() : argv[0];
    if (program.find(' ') != std::string::npos && program[0] != '"' &&
        line.compare(0, program.size(), program) == 0) {
      line = "\"" + program + "\"" + line.substr(program.size());
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), &inheritable, &inheritable, TRUE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
      *error = static_cast<int>(GetLastError());
      return false;
    }
    CloseHandle(info.hThread);
    child->handle = reinterpret_cast<std::intptr_t>(info.hProcess);
    return true;
  }

  // The end of the child is told by the state of the process, so an exit
  // code of 259 is not taken for a running child.
  ChildState WaitProcess(ChildProcess* child, int wait_ms, std::int64_t* exit_code,
                         int* error) override {
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child->handle));
    const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(wait_ms));
    if (waited == WAIT_TIMEOUT) return ChildState::kRunning;
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
      *error = static_cast<int>(GetLastError());
      return ChildState::kFailed;
    }
    CloseHandle(process);
    child->handle = -1;
    *exit_code = code;
    return ChildState::kEnded;
  }

  void SleepMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }
};

ShellConventions Win32ShellConventions() {
  ShellConventions shell;
  shell.default_command_processor = "";  // COMSPEC must name it
  shell.shell_switch = "/c";
  shell.special_characters = "<|>";
  shell.quote = "";  // the command processor takes words as they stand
  shell.quote_inside = "";
  shell.text_line_end = "\r\n";
  shell.system_name = "Windows";
  shell.lookup_found_code = 42;
  shell.lookup_missing_code = 2;
  shell.shell_pause_ms = 500;
  shell.drive_letters = true;
  shell.max_command_line = 32766;  // 32,767 with the terminator
  return shell;
}

unsigned __stdcall ThreadBody(void* arg) {
  auto* job = static_cast<std::pair<const std::function<int()>*, int>*>(arg);
  job->second = (*job->first)();
  return 0;
}

}  // namespace

Platform SystemPlatform() {
  static Win32FileSystem files;
  static Win32Environment env;
  static Win32Processes processes;
  static const ShellConventions shell = Win32ShellConventions();
  return Platform{files, env, processes, shell};
}

int RunWithLargeStack(const std::function<int()>& body) {
  std::pair<const std::function<int()>*, int> job{&body, 0};
  // The largest stack the address space grants, down to 64 MiB; else this
  // thread's.
  for (size_t stack = size_t{1} << 30; stack >= (size_t{1} << 26); stack /= 4) {
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack), ThreadBody,
                                                 &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread != 0) {
      WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
      CloseHandle(reinterpret_cast<HANDLE>(thread));
      return job.second;
    }
  }
  return body();
}

}  // namespace vanto
