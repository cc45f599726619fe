// The operating system on Windows, through the A functions of the Win32
// interface (UTF-8 by the program's manifest).
#include <windows.h>

#include <direct.h>
#include <process.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system_jobserver.h"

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

// ERROR_DIRECTORY_NOT_SUPPORTED, which not every set of headers defines:
// the error given for a folder where a file was wanted.
constexpr DWORD kErrorIsFolder = 336;

// The errors that say a name stands for no file. (A name the system
// cannot hold, such as one with quotes, names no file either.)
bool NamesNoFile(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return true;
    default:
      return false;
  }
}

// The C runtime's texts for the system's commonest errors, so that messages
// read the same on every system; the system's own message for the others.
std::string SystemErrorText(int error) {
  if (NamesNoFile(error)) return std::strerror(ENOENT);
  switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return std::strerror(ENOMEM);
    case ERROR_BAD_EXE_FORMAT:
      return std::strerror(ENOEXEC);
    case ERROR_DIRECTORY:
      return std::strerror(ENOTDIR);
    case kErrorIsFolder:
      return std::strerror(EISDIR);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::strerror(ENAMETOOLONG);
    default:
      break;
  }
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (std::isspace(static_cast<unsigned char>(message.back())) ||
                              message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(error) : message;
}

int LastError() { return static_cast<int>(GetLastError()); }

// A FILETIME as nanoseconds since 1970 UTC.
std::int64_t NanosecondsOf(const FILETIME& time) {
  const FileTime t = FromFileTime(time);
  return t.seconds * 1'000'000'000 + t.nanoseconds;
}

// The interrupt held while a child runs (0: none), and whether one runs.
// The console's control handler runs on a thread of its own.
std::atomic<int> g_interrupt{0};
std::atomic<bool> g_child_running{false};
std::atomic<bool> g_hold{false};  // held even without a child
// How many collected children (commands side by side) run or are being
// started: while any does, interrupts are held as for g_child_running.
std::atomic<int> g_collected{0};

// Ctrl+C and Ctrl+Break reach every program of the console, the child with
// them. While a child runs the interrupt is held, so that the program can
// remove what the child left half made; at any other moment it ends the
// program at once, as the system's own handling would.
BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!g_child_running.load() && g_collected.load() == 0 && g_interrupt.load() == 0 &&
      !g_hold.load()) {
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  int none = 0;
  g_interrupt.compare_exchange_strong(none, static_cast<int>(event) + 1);
  return TRUE;
}

// A child that Ctrl+C ended most likely had it from the console, which
// interrupts this program as well, on the handler's own thread and perhaps a
// little later: wait for it (a short while at most), so that it is held for
// the caller and does not end the program before the caller has cleaned up.
void AwaitOwnInterrupt() {
  constexpr DWORD kStepMs = 2;
  constexpr DWORD kMostMs = 1000;
  for (DWORD waited = 0; g_interrupt.load() == 0 && waited < kMostMs; waited += kStepMs) {
    Sleep(kStepMs);
  }
}

// Reads a pipe to its end into *into and closes it.
void DrainPipe(HANDLE pipe, std::string* into) {
  std::vector<char> piece(size_t{64} << 10);
  DWORD got = 0;
  while (ReadFile(pipe, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) &&
         got > 0) {
    into->append(piece.data(), got);
  }
  CloseHandle(pipe);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Why a file could not be opened, right after the open failed: the system
// says only that access is denied where the name is a folder.
int OpenError(const std::string& path) {
  const int error = LastError();
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return static_cast<int>(kErrorIsFolder);
  }
  return error;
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

// A text file read through its handle, which it closes when it goes. As
// in text-mode reading here, the text ends at a Ctrl+Z byte (0x1A), which
// DOS editors and "copy /a" leave at the end.
class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE file) : file_(file) {}
  ~Win32InputFile() override { CloseHandle(file_); }
  Win32InputFile(const Win32InputFile&) = delete;
  Win32InputFile& operator=(const Win32InputFile&) = delete;

  size_t Read(char* buffer, size_t size) override {
    if (at_end_of_text_) return 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    // A read error (a pipe whose writer is gone among them) ends the text
    // like its end.
    if (!::ReadFile(file_, buffer, want, &got, nullptr)) return 0;
    const void* end_of_text = std::memchr(buffer, kEndOfText, got);
    if (end_of_text == nullptr) return got;
    at_end_of_text_ = true;
    return static_cast<size_t>(static_cast<const char*>(end_of_text) - buffer);
  }

 private:
  static constexpr char kEndOfText = 0x1A;  // Ctrl+Z
  const HANDLE file_;
  bool at_end_of_text_ = false;
};

class Win32FileSystem : public FileSystem {
 public:
  // The file is opened for reading, existing only, shared with nobody: a
  // directory or a file that another process holds open has no stamp.
  FileStamp StatFile(const std::string& path) override {
    FileStamp stamp;
    // While commands run side by side, a stamp is read through an open for
    // the attributes alone, shared with everyone: an open for reading shared
    // with nobody would make a running compiler's own open fail.
    const bool side_by_side = g_collected.load() > 0;
    HANDLE file = CreateFileA(
        path.c_str(), side_by_side ? FILE_READ_ATTRIBUTES : GENERIC_READ,
        side_by_side ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      stamp.error = OpenError(path);
      return stamp;
    }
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

  std::vector<std::string> ListDirectory(const std::string& dir) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const std::string pattern = (dir.empty() ? std::string(".") : dir) + "\\*";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  // Shared for reading and writing, so that a makefile another program
  // holds open can still be read. A directory does not open this way.
  std::unique_ptr<InputFile> OpenForReading(const std::string& path, int* error) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (error != nullptr) *error = OpenError(path);
      return nullptr;
    }
    return std::make_unique<Win32InputFile>(file);
  }

  // CREATE_NEW fails on any name that exists, a folder or a link among them.
  int WriteNewFile(const std::string& path, const std::string& contents) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    int error = 0;
    for (size_t done = 0; done < contents.size() && error == 0;) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(file, contents.data() + done, chunk, &written, nullptr)) {
        error = LastError();
      } else if (written == 0) {
        error = ERROR_WRITE_FAULT;
      } else {
        done += written;
      }
    }
    if (!CloseHandle(file) && error == 0) error = LastError();
    // A file written in part would mislead whoever reads it.
    if (error != 0) DeleteFileA(path.c_str());
    return error;
  }

  // Size, last-write time and, where the file can be opened to ask, the
  // volume and index that tell which file the name stands for.
  FileVersion VersionOf(const std::string& path) override {
    FileVersion version;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return version;
    version.exists = true;
    version.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                               data.nFileSizeLow;
    version.size = static_cast<std::int64_t>(size);
    version.modified_ns = NanosecondsOf(data.ftLastWriteTime);
    const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(file, &info)) {
        const std::uint64_t index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        version.id = index ^ (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 48);
      }
      CloseHandle(file);
    }
    return version;
  }

  void RemoveFile(const std::string& path) override { DeleteFileA(path.c_str()); }

  // Opened for writing, so that a folder, a read-only file or one that
  // another process holds without sharing fails.
  int TouchFile(const std::string& path) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const int error = SetFileTime(file, nullptr, &now, &now) ? 0 : LastError();
    CloseHandle(file);
    return error;
  }

  int CreateEmptyFile(const std::string& path) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    CloseHandle(file);
    return 0;
  }

  // Error numbers on this system are the system's (GetLastError).
  bool IsNotFoundError(int error) override { return NamesNoFile(error); }
  bool IsFolderError(int error) override { return static_cast<DWORD>(error) == kErrorIsFolder; }

  bool IsExistsError(int error) override {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  }

  std::string ErrorText(int error) override { return SystemErrorText(error); }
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
  // ("=C:" and the like), where child command processors find it. It
  // changes the directory through SetCurrentDirectory, whose error stays
  // the last one.
  bool ChangeDir(const std::string& path, int* error) override {
    if (_chdir(path.c_str()) == 0) return true;
    *error = LastError();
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

// The command line to start: a program path with blanks is quoted, so
// that the system cannot take a shorter path for the program.
std::string QuotedProgramLine(const std::vector<std::string>& argv,
                              const std::string& command_line) {
  const std::string& program = argv.empty() ? std::string() : argv[0];
  if (program.find(' ') != std::string::npos && program[0] != '"' &&
      command_line.compare(0, program.size(), program) == 0) {
    return "\"" + program + "\"" + command_line.substr(program.size());
  }
  return command_line;
}

class Win32Processes : public Processes {
 public:
  Win32Processes() { SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE); }

  // The shell's lookup: the program to start for the name, also for a
  // document with an associated program. Any value above 32 means found.
  std::optional<std::string> FindProgram(const std::string& name, const std::string& dir,
                                         int* result = nullptr) override {
    int ignored = 0;
    if (result == nullptr) result = &ignored;
    *result = SE_ERR_FNF;
    if (name.empty()) return std::nullopt;
    char found[MAX_PATH + 1] = "";
    const auto returned = reinterpret_cast<INT_PTR>(
        FindExecutableA(name.c_str(), dir.empty() ? nullptr : dir.c_str(), found));
    *result = static_cast<int>(returned);
    if (returned <= 32 || found[0] == '\0') return std::nullopt;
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

    std::string line = QuotedProgramLine(argv, command_line);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    PROCESS_INFORMATION info{};
    g_child_running = true;  // an interrupt now waits for the child
    if (!CreateProcessA(nullptr, line.data(), &inheritable, &inheritable, TRUE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
      *error = LastError();
      g_child_running = false;
      return false;
    }
    CloseHandle(info.hThread);
    child->handle = reinterpret_cast<std::intptr_t>(info.hProcess);
    return true;
  }

  bool RunForOutput(const std::vector<std::string>& argv, const std::string& command_line,
                    const std::string& dir, std::string* output, std::int64_t* exit_code,
                    int* error) override {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
      *error = LastError();
      return false;
    }
    // Only the child's end is handed over.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = QuotedProgramLine(argv, command_line);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.empty() ? nullptr : dir.c_str(), &startup, &info);
    if (!started) *error = LastError();
    CloseHandle(write_end);
    if (!started) {
      CloseHandle(read_end);
      return false;
    }
    CloseHandle(info.hThread);
    DrainPipe(read_end, output);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL have_code = GetExitCodeProcess(info.hProcess, &code);
    if (!have_code) *error = LastError();
    CloseHandle(info.hProcess);
    *exit_code = code;
    return have_code != 0;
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
      *error = LastError();
      g_child_running = false;
      return ChildState::kFailed;
    }
    CloseHandle(process);
    child->handle = -1;
    *exit_code = code;
    // An exception code of the system (0xC000xxxx: an access violation, a
    // stack overflow, Ctrl+C) ended it, not an exit of its own.
    child->killed = (code & 0xFFFF0000u) == 0xC0000000u;
    if (code == STATUS_CONTROL_C_EXIT) AwaitOwnInterrupt();
    // An interrupt from here on ends the program at once: the caller holds
    // what it needs to know.
    g_child_running = false;
    return ChildState::kEnded;
  }

  std::unique_ptr<JobServer> JoinJobServer(std::string_view auth) override {
    return JoinSystemJobServer(auth);
  }

  std::unique_ptr<JobServer> CreateJobServer(int tokens, JobServerStyle style,
                                             int* error) override {
    return CreateSystemJobServer(tokens, style, error);
  }

  bool ErrorsGoWithOutput() override {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (out == err) return true;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) && GetConsoleMode(err, &mode)) return true;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!GetFileInformationByHandle(out, &a) || !GetFileInformationByHandle(err, &b)) return true;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }

  // Children are started on one thread only and each pipe's writing end is
  // closed here as soon as its child has it, so a child inherits no other
  // child's pipe.
  bool StartCollected(const std::vector<std::string>& argv, const std::string& command_line,
                      const std::string& dir, ChildProcess* child, int* error) override {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0)) {
      *error = LastError();
      return false;
    }
    if (!ErrorsGoWithOutput() && !CreatePipe(&err_read, &err_write, &inheritable, 0)) {
      *error = LastError();
      CloseHandle(out_read);
      CloseHandle(out_write);
      return false;
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    if (err_read != nullptr) SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write != nullptr ? err_write : out_write;
    std::string line = QuotedProgramLine(argv, command_line);
    PROCESS_INFORMATION info{};
    ++g_collected;  // an interrupt from now on waits for the child
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.empty() ? nullptr : dir.c_str(), &startup, &info);
    if (!started) *error = LastError();
    CloseHandle(out_write);
    if (err_write != nullptr) CloseHandle(err_write);
    if (!started) {
      CloseHandle(out_read);
      if (err_read != nullptr) CloseHandle(err_read);
      --g_collected;
      return false;
    }
    CloseHandle(info.hThread);
    child->handle = reinterpret_cast<std::intptr_t>(info.hProcess);
    child->output_pipe = reinterpret_cast<std::intptr_t>(out_read);
    child->error_pipe = err_read != nullptr ? reinterpret_cast<std::intptr_t>(err_read) : -1;
    return true;
  }

  // The two pipes are read side by side (the error pipe on a thread of its
  // own), so that a child filling one while the other is read never stalls.
  CollectedChild FinishCollected(ChildProcess* child) override {
    CollectedChild done;
    auto drain = [](std::int64_t pipe, std::string* into) {
      DrainPipe(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(pipe)), into);
    };
    std::thread errors;
    if (child->error_pipe != -1) errors = std::thread(drain, child->error_pipe, &done.errors);
    drain(child->output_pipe, &done.output);
    if (errors.joinable()) errors.join();
    // This program's streams are text streams, which turn each line end
    // into CR LF again: the child's own CR LF would come out doubled.
    for (std::string* text : {&done.output, &done.errors}) {
      std::string plain;
      plain.reserve(text->size());
      for (size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
        plain.push_back((*text)[i]);
      }
      text->swap(plain);
    }
    child->output_pipe = child->error_pipe = -1;
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child->handle));
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
      done.failed = true;
      done.error = LastError();
    }
    CloseHandle(process);
    child->handle = -1;
    done.exit_code = code;
    child->killed = (code & 0xFFFF0000u) == 0xC0000000u;
    --g_collected;
    return done;
  }

  void EndCollected(ChildProcess* child) override {
    if (child->handle == -1) return;
    TerminateProcess(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child->handle)),
                     STATUS_CONTROL_C_EXIT);
  }

  int ProcessorCount() override {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
      int count = 0;
      for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
      if (count > 0) return count;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return std::max<int>(1, static_cast<int>(info.dwNumberOfProcessors));
  }

  int HeldInterrupt() override { return g_interrupt.load(); }

  [[noreturn]] void EndByInterrupt(int /*interrupt*/) override {
    RunInterruptCleanups();
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }

  void SleepMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }

 protected:
  void HoldInterrupts(bool hold) override { g_hold = hold; }
};

ShellConventions Win32ShellConventions() {
  ShellConventions shell;
  shell.default_command_processor = "";  // COMSPEC must name it
  shell.shell_switch = "/c";
  shell.special_characters = "<|>";
  shell.quote = "";  // the command processor takes words as they stand
  shell.quote_inside = "";
  shell.quoting_characters = "\"";
  shell.ampersand_separates_commands = true;  // cmd's "a & b"
  shell.text_line_end = "\r\n";
  shell.system_name = "Windows";
  shell.shell_pause_ms = 500;
  shell.drive_letters = true;
  shell.path_separators = "\\/";
  shell.max_command_line = 32766;  // 32,767 with the terminator
  return shell;
}

// The bounds of the calling thread's stack: the low end of the address
// space reserved for it.
StackBounds ThisThreadsStack() {
  StackBounds bounds;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(&info, &info, sizeof info) == sizeof info) {
    bounds.low = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
  }
  return bounds;
}

struct StackJob {
  const std::function<int(StackBounds)>* body;
  int result = 0;
};

unsigned __stdcall ThreadBody(void* arg) {
  auto* job = static_cast<StackJob*>(arg);
  job->result = (*job->body)(ThisThreadsStack());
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

int RunWithLargeStack(const std::function<int(StackBounds)>& body) {
  StackJob job{&body};
  // The largest stack the address space grants, from 1 GiB down; else this
  // thread's.
  for (size_t stack = size_t{1} << 30; stack >= (size_t{256} << 10); stack /= 2) {
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack), ThreadBody,
                                                 &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread != 0) {
      WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
      CloseHandle(reinterpret_cast<HANDLE>(thread));
      return job.result;
    }
  }
  return body(ThisThreadsStack());
}

}  // namespace vanto
