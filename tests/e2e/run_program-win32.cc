// Running the program under test on Windows: CreateProcessA inside a job
// that ends with everything in it, both outputs read through pipes by two
// threads. Windows programs end their text lines with CR LF; the outputs are
// handed back with "\n" alone.
#include "run_program.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace vanto_e2e {

// Letters are compared in upper case, so "Path" and "PATH" are neither less than the other and
// share one entry in an Environment. When one name is the start of the other, the shorter comes
// first: "PATH" before "PATHEXT". The casts to unsigned char are needed because std::toupper is
// undefined for negative values.
bool EnvNameLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

const char* SystemKind() { return "windows"; }

namespace {

std::string GetEnv(const char* name) {
  // The two calls count differently: with no buffer the size includes the closing NUL, on success
  // the length leaves it out. For the value "C:" size is 3 and got is 2. If the value grew in
  // between, got is not below size and the result is empty.
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return "";
  std::string value(size, '\0');
  const DWORD got = GetEnvironmentVariableA(name, value.data(), size);
  value.resize(got < size ? got : 0);
  return value;
}

std::string SystemDirectory() {
  char dir[MAX_PATH] = "";
  GetSystemDirectoryA(dir, MAX_PATH);
  return dir;
}

std::string WindowsDirectory() {
  char dir[MAX_PATH] = "";
  GetWindowsDirectoryA(dir, MAX_PATH);
  return dir;
}

// Quotes an argument so that the C runtime's reading of the command line
// gives it back unchanged.
std::string QuoteArgument(const std::string& arg) {
  // An empty argument has to be quoted too, or it would vanish from the command line; it becomes
  // "".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += arg[i];
  }
  return out + "\"";
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before a LF is dropped. A lone CR stays, and of "\r\r\n" the first CR
    // stays, so stray ones still show up in a comparison.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Reads a pipe to its end on a thread of its own.
class PipeReader {
 public:
  // The reader takes over the pipe handle and closes it in Join, which Text and the destructor
  // both call; the checks there make a second call harmless.
  explicit PipeReader(HANDLE pipe) : pipe_(pipe), thread_([this] { Read(); }) {}
  ~PipeReader() { Join(); }
  std::string Text() {
    Join();
    return WithoutCarriageReturns(text_);
  }

 private:
  void Read() {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(pipe_, buf, sizeof buf, &got, nullptr) && got > 0) text_.append(buf, got);
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (pipe_ != nullptr) CloseHandle(pipe_);
    pipe_ = nullptr;
  }
  HANDLE pipe_;
  std::string text_;
  // Must stay the last member: members are initialized in this order, and the thread uses pipe_
  // and text_ as soon as it starts.
  std::thread thread_;
};

}  // namespace

Environment BaseEnvironment(const std::string& case_dir) {
  Environment env = {
      {"PATH", HelperDir() + ";" + SystemDirectory() + ";" + WindowsDirectory()},
      {"TZ", "UTC"},
      {"HOME", case_dir},
      {"MAKEFLAGS", "-u0"}};
  // Of the caller's own variables only these are passed on, and one that is unset or empty is left
  // out altogether.
  for (const char* name : {"COMSPEC", "SystemRoot", "windir", "SystemDrive", "TEMP", "TMP"}) {
    const std::string value = GetEnv(name);
    if (!value.empty()) env[name] = value;
  }
  return env;
}

int RunTimeoutSeconds() { return 120; }

// FILETIME counts 100-nanosecond ticks since 1601 (the C runtime's own
// setting of times keeps whole seconds only).
bool SetFileTimes(const std::string& path, std::chrono::system_clock::time_point when) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // The added seconds are the span from 1601 to 1970, turned into ticks, so the system clock's
  // epoch gives 116,444,736,000,000,000. Rounding with floor goes to the earlier tick before 1970
  // as well, where a plain cast would round towards the later one.
  const std::int64_t ticks =
      std::chrono::floor<Ticks>(when.time_since_epoch()).count() + 11'644'473'600LL * 10'000'000;
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder, so the path may name one.
  // OPEN_EXISTING makes a missing path fail instead of creating it.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The null pointer leaves the creation time as it is.
  const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  return set;
}

std::string NativePath(const std::string& build_path) {
  // A cross build names its files as the build machine does; under Wine
  // that machine's root is the drive Z:.
  if (build_path.empty() || build_path[0] != '/') return build_path;
  // For example, /b/vanto becomes Z:\b\vanto.
  std::string path = "Z:" + build_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string PathSeparator() { return "\\"; }

std::string SystemName() { return "Windows"; }

std::string HelperDir() { return NativePath(VANTO_HELPER_DIR); }

std::string CaseVariable(const std::string& name, const std::string& value,
                         const Environment& base) {
  const auto path = base.find("PATH");
  // Neither name ordering before the other means they are equal, so "Path" counts as PATH here.
  // With C:\t as value and H;S as the base path the result is C:\t;H;S, while an empty value stays
  // empty.
  if (EnvNameLess()(name, "PATH") || EnvNameLess()("PATH", name) || path == base.end()) {
    return value;
  }
  return value.empty() ? value : value + ";" + path->second;
}

RunResult RunProgram(const Launch& launch) {
  RunResult r;
  if (launch.in_child || launch.stdout_reader_gone || launch.on_terminal) {
    r.failure = "a POSIX condition asked of a Windows start";
    return r;
  }
  const std::string& program = launch.program;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    r.failure = "CreatePipe failed";
    return r;
  }
  // The pipes were created with both ends inheritable; the program is to get the write ends only.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);

  std::string command_line = QuoteArgument(program);
  for (const auto& a : launch.args) command_line += " " + QuoteArgument(a);
  std::string block;  // the names are in the order the system wants
  // Each entry ends with its own NUL and one more closes the block: A=1, NUL, B=2, NUL, NUL.
  for (const auto& [k, v] : launch.env) block += k + "=" + v + '\0';
  block += '\0';

  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  fflush(stdout);
  fflush(stderr);
  // The program starts suspended so that it is put into the job before it runs; whatever it starts
  // later then belongs to the job as well.
  const BOOL started =
      CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_SUSPENDED, block.data(), launch.cwd.c_str(), &si, &pi);
  // Read at once, because the CloseHandle calls below may change the last error.
  const DWORD start_error = GetLastError();
  // A pipe reaches its end only when every write handle is closed. If these copies stayed open,
  // the readers would never finish.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  // Both readers run before the program is resumed, so it cannot block on a full pipe. They also
  // own the read ends from here on, including on the failure path below.
  PipeReader out(out_read);
  PipeReader err(err_read);
  if (!started) {
    CloseHandle(job);
    r.failure = "CreateProcess failed, error " + std::to_string(start_error);
    return r;
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  // Taken before while_running is called, so the time that callback uses counts towards the limit.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeout_seconds);
  if (launch.while_running) launch.while_running(Running{static_cast<int>(pi.dwProcessId), -1});
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A callback may use up all the time; without the lower bound of 0 a negative rest would turn
  // into a huge unsigned wait.
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(std::max<std::int64_t>(
                                           left.count(), 0))) == WAIT_TIMEOUT) {
    r.timed_out = true;
    TerminateJobObject(job, 1);
    // TerminateJobObject does not wait for the processes to end, and the exit code is final only
    // once they have.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  r.status = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  // This has to come before Text(): a process left behind may still hold a write end, and joining
  // the readers would then wait for it.
  CloseHandle(job);  // ends what the program left running
  r.out = out.Text();
  r.err = err.Text();
  return r;
}

}  // namespace vanto_e2e
