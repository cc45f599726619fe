// An in-memory system for the unit tests: files with contents, a stamp and
// a readable flag, read a few bytes at a time; an environment; a current
// directory; a program table for the program lookup; and child processes
// that are never really started but recorded, with scripted exit codes and
// side effects (a "compiler" that gives its output file the clock's time).
// It stands alone, without the test framework, so that the fuzzer runs over
// it too; the unit tests' fixture is in fake_run_test.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/time_stamps.h"
#include "makefile/diag.h"
#include "platform/platform.h"

namespace vanto::test {

inline LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = static_cast<std::int16_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return t;
}

// A text handed out a few bytes at a time, so that a reader meets lines,
// line ends and continuations that span pieces. Asking again after the end
// is a fault (on a terminal, a second end would be waited for): each time
// adds one to *reads_after_end, for the test to look at.
class PiecewiseInput : public InputFile {
 public:
  PiecewiseInput(std::string text, size_t piece, int* reads_after_end)
      : text_(std::move(text)), piece_(piece), reads_after_end_(reads_after_end) {}
  size_t Read(char* buffer, size_t size) override {
    if (ended_) ++*reads_after_end_;
    const size_t n = std::min({size, piece_, text_.size() - pos_});
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    ended_ = n == 0;
    return n;
  }

 private:
  std::string text_;
  size_t piece_;
  int* reads_after_end_;
  size_t pos_ = 0;
  bool ended_ = false;
};

struct FakeFile {
  std::string contents;
  LocalTime stamp;        // local time at the platform's offset
  std::int32_t nanoseconds = 0;  // into the second of the stamp
  bool readable = true;   // false: exists but cannot be opened (held open, a directory)
  bool time_ok = true;    // false: its time cannot be read
};

struct StartedProcess {
  std::vector<std::string> argv;
  std::string command_line;
  std::string dir;
};

// What a started command whose command line contains `match` does.
struct ProcessScript {
  std::string match;
  std::int64_t exit_code = 0;
  std::vector<std::string> creates;  // files that get the clock's time
};

// Every part of the system at once, for tests that run the whole engine;
// the shell conventions are its own public fields.
class FakePlatform : public FileSystem,
                     public Environment,
                     public Processes,
                     public ShellConventions {
 public:
  // State a test sets up and inspects.
  std::map<std::string, FakeFile> files;
  std::map<std::string, std::string> env;
  std::string cwd = "/top";
  std::set<std::string> directories = {"/top"};
  std::map<std::string, std::string> programs;  // program name -> full path
  std::vector<ProcessScript> scripts;
  std::vector<StartedProcess> started;
  std::vector<int> sleeps;
  std::vector<std::string> dir_changes;  // every ChangeDir request, in order
  std::vector<std::string> removed;
  std::vector<std::string> written;      // every WriteNewFile path, in order
  LocalTime now = At(2001, 3, 2, 12, 0, 0);
  std::int32_t utc_offset = 0;    // of local time, in seconds; file stamps are local times
  // How often each path's stamp was asked for (StatFile may be called from
  // several threads).
  std::map<std::string, int> StatCounts() {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    return stat_counts_;
  }
  int touch_error = 0;            // nonzero: TouchFile of an existing file fails with it
  int create_error = 0;           // nonzero: CreateEmptyFile fails with it
  int write_error = 0;            // nonzero: WriteNewFile fails with it
  bool start_fails = false;       // StartProcess fails with error 5
  bool set_env_fails = false;
  int running_polls = 0;          // each child reports "running" this many times first
  size_t read_piece = 3;          // a file opened for reading hands out this many bytes at a time
  int reads_after_end = 0;        // reads of an opened file after its end (a fault)

  FakePlatform() {
    default_command_processor = "/bin/sh";
    shell_switch = "-c";
    special_characters = "<|>";
    quote = "'";
    quote_inside = "'";
    quoting_characters = "'\"";
    text_line_end = "\n";
    system_name = "Fake";
    shell_pause_ms = 500;
    drive_letters = true;
  }
  Platform platform() { return Platform{*this, *this, *this, *this}; }

  void AddFile(const std::string& name, const LocalTime& stamp, const std::string& contents = "") {
    FakeFile f;
    f.contents = contents;
    f.stamp = stamp;
    files[name] = f;
  }
  // The makefile read when no -f is given.
  void SetMakefile(const std::string& text) { AddFile("makefile", At(2000, 1, 1, 0, 0, 0), text); }
  // A program found by the lookup under /bin.
  void AddProgram(const std::string& name) { programs[name] = "/bin/" + name; }
  // A started command matching `match` creates the files with the clock's time.
  void Script(const std::string& match, std::int64_t exit_code,
              std::vector<std::string> creates = {}) {
    scripts.push_back(ProcessScript{match, exit_code, std::move(creates)});
  }
  std::vector<std::string> CommandLines() const {
    std::vector<std::string> lines;
    for (const StartedProcess& p : started) lines.push_back(p.command_line);
    return lines;
  }

  bool read_ahead = false;  // stamps are read while the makefiles are read

  // FileSystem.
  FileStamp StatFile(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(stats_mutex_);
      ++stat_counts_[path];
    }
    FileStamp s;
    auto it = files.find(path);
    if (it == files.end() || !it->second.readable) {
      s.error = WhyNotReadable(path);
      return s;
    }
    s.readable = true;
    s.size = static_cast<std::int32_t>(it->second.contents.size());
    s.type = 1;
    s.time_ok = it->second.time_ok;
    s.modified.seconds = SecondsOf(it->second.stamp) - utc_offset;
    s.modified.nanoseconds = it->second.nanoseconds;
    return s;
  }
  unsigned ParallelReaders() override { return read_ahead ? 2 : 1; }
  LocalTime Now() override { return now; }
  std::int32_t UtcOffsetNow() override { return utc_offset; }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  // The names of the files under a folder ("." for the names without one).
  std::vector<std::string> ListDirectory(const std::string& dir) override {
    const std::string prefix = dir == "." ? "" : dir;
    std::set<std::string> names;
    for (const auto& [path, file] : files) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      if (!rest.empty()) names.insert(rest.substr(0, rest.find('/')));
    }
    return {names.rbegin(), names.rend()};  // in no sorted order
  }
  std::unique_ptr<InputFile> OpenForReading(const std::string& path, int* error) override {
    auto it = files.find(path);
    if (it == files.end() || !it->second.readable) {
      if (error != nullptr) *error = WhyNotReadable(path);
      return nullptr;
    }
    return std::make_unique<PiecewiseInput>(it->second.contents, read_piece, &reads_after_end);
  }
  int WriteNewFile(const std::string& path, const std::string& contents) override {
    written.push_back(path);
    if (write_error != 0) return write_error;
    if (files.count(path) != 0 || directories.count(path) != 0) return kExists;
    AddFile(path, now, contents);
    return 0;
  }
  void RemoveFile(const std::string& path) override {
    removed.push_back(path);
    files.erase(path);
  }
  int TouchFile(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return 2;
    if (touch_error != 0) return touch_error;
    it->second.stamp = now;
    return 0;
  }
  int CreateEmptyFile(const std::string& path) override {
    if (create_error != 0) return create_error;
    AddFile(path, now);
    return 0;
  }
  bool IsNotFoundError(int error) override { return error == 2; }
  static constexpr int kExists = 17;
  bool IsExistsError(int error) override { return error == kExists; }
  bool IsFolderError(int error) override { return error == 21; }
  // The error of a name that cannot be read: 21 for a folder, 13 for a
  // file that is not readable, 2 for none.
  int WhyNotReadable(const std::string& path) const {
    if (directories.count(path) != 0) return 21;
    return files.count(path) != 0 ? 13 : 2;
  }
  std::string ErrorText(int error) override { return "error " + std::to_string(error); }

  // Environment.
  std::optional<std::string> GetEnv(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool SetEnv(const std::string& name, const std::string& value) override {
    if (set_env_fails) return false;
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
    return true;
  }

  std::string CurrentDir() override { return cwd; }
  bool ChangeDir(const std::string& path, int* error) override {
    dir_changes.push_back(path);
    const std::string full = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
    if (directories.count(full) == 0) {
      *error = 2;
      return false;
    }
    cwd = full;
    return true;
  }

  std::optional<std::string> FindOnSearchPath(const std::string& name) override {
    if (files.count(name) == 0) return std::nullopt;
    return name;
  }

  // Processes.
  std::optional<std::string> FindProgram(const std::string& name, const std::string& /*dir*/,
                                         int* result = nullptr) override {
    auto it = programs.find(name);
    if (result != nullptr) *result = it == programs.end() ? 2 : 42;
    if (it == programs.end()) return std::nullopt;
    return it->second;
  }

  bool StartProcess(const std::vector<std::string>& argv, const std::string& command_line,
                    const std::string& dir, ChildProcess* child, int* error) override {
    if (start_fails) {
      *error = 5;
      return false;
    }
    started.push_back(StartedProcess{argv, command_line, dir});
    std::int64_t code = 0;
    for (const ProcessScript& s : scripts) {
      if (command_line.find(s.match) == std::string::npos) continue;
      code = s.exit_code;
      for (const std::string& name : s.creates) {
        auto it = files.find(name);
        if (it == files.end()) {
          AddFile(name, now);
        } else {
          it->second.stamp = now;
        }
      }
      break;
    }
    exit_codes_.push_back(code);
    polls_left_.push_back(running_polls);
    child->handle = static_cast<std::int64_t>(exit_codes_.size() - 1);
    child->waiter = child->handle;
    return true;
  }
  // A command run for its output is recorded like a started one; it
  // prints what `outputs` holds for the first text its line contains.
  std::map<std::string, std::string> outputs;
  bool RunForOutput(const std::vector<std::string>& argv, const std::string& command_line,
                    const std::string& dir, std::string* output, std::int64_t* exit_code,
                    int* error) override {
    if (start_fails) {
      *error = 5;
      return false;
    }
    started.push_back(StartedProcess{argv, command_line, dir});
    for (const auto& [match, text] : outputs) {
      if (command_line.find(match) == std::string::npos) continue;
      *output += text;
      break;
    }
    *exit_code = 0;
    return true;
  }
  ChildState WaitProcess(ChildProcess* child, int /*wait_ms*/, std::int64_t* exit_code,
                         int* /*error*/) override {
    const auto i = static_cast<size_t>(child->handle);
    if (polls_left_[i] > 0) {
      --polls_left_[i];
      return ChildState::kRunning;
    }
    *exit_code = exit_codes_[i];
    return ChildState::kEnded;
  }
  void SleepMs(int ms) override { sleeps.push_back(ms); }
  // No interrupts come in here, so this is never reached.
  [[noreturn]] void EndByInterrupt(int interrupt) override { std::_Exit(128 + interrupt); }

 private:
  std::mutex stats_mutex_;
  std::map<std::string, int> stat_counts_;
  std::vector<std::int64_t> exit_codes_;
  std::vector<int> polls_left_;
};

// The end of the process as a test sees it: while EndStatusOf runs its
// body, EndProcess throws this instead of ending the process.
struct ProcessEnded {
  int status;
};

[[noreturn]] inline void ThrowProcessEnded(int status) { throw ProcessEnded{status}; }

// Runs `body` and returns the status the process ended with, nothing when
// body returned. Every end goes through EndProcess after its message is
// printed, so the output is whole; what EndProcess itself does (a last
// flush, a failed write turning the status to 1) is left out. The throw
// unwinds the engine, which a real end does not: scoped clean-ups are
// popped and a response file is removed, none of which prints. What the
// run shares with its process stays as the end left it (the count of
// nested runs, lists running side by side, whose waiter threads the pool
// only detaches): a test ends one run at most, and no list may run beside
// others at the end.
template <typename Body>
std::optional<int> EndStatusOf(Body&& body) {
  struct Hook {
    Hook() { SetEndProcessHook(ThrowProcessEnded); }
    ~Hook() { SetEndProcessHook(nullptr); }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
  } hook;
  try {
    body();
  } catch (const ProcessEnded& end) {
    return end.status;
  }
  return std::nullopt;
}

}  // namespace vanto::test
