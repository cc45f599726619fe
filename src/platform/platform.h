// The operating system as the make program sees it: files and their times,
// the clock, the environment, the current directory, program lookup, child
// processes and sleeping. Nothing outside src/platform calls the system
// directly; tests can hand the engine a fake Platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vanto {

// A local calendar time, as the clock or a file's stamp gives it.
struct LocalTime {
  std::int16_t year = 0;    // full year, e.g. 2001; 0 when out of range
  std::uint8_t month = 0;   // 1..12
  std::uint8_t day = 0;     // 1..31
  std::uint8_t hour = 0;    // 0..23
  std::uint8_t minute = 0;  // 0..59
  std::uint8_t second = 0;  // 0..60
};

// What a file's stamp query yields.
struct FileStamp {
  bool readable = false;     // exists, is not a directory, may be opened for reading
  bool time_ok = false;      // the last-write time could be read and converted
  std::uint8_t type = 0;     // 1 regular file, 2 character device, 3 pipe or socket, 0 other
  std::int32_t size = 0;     // low 32 bits of the size
  LocalTime modified;        // last-write time in local time
};

// Reads the stamps of files on another thread while the caller goes on,
// for files it will probably ask about later.
class StampReader {
 public:
  virtual ~StampReader() = default;
  // Queues a file; the name must stay alive and unchanged until Finish.
  virtual void Add(const std::string* path) = 0;
  // Stops reading and hands over, on the caller's thread, each stamp that
  // was read: found(i, stamp) for the i-th file queued.
  virtual void Finish(const std::function<void(size_t, const FileStamp&)>& found) = 0;
};

struct ProgramLookup {
  int result = 0;    // 32 or more: found
  std::string path;  // the full path of the program found
};

// A started child process.
struct ChildProcess {
  std::int64_t handle = -1;  // process id or handle value
  std::int64_t waiter = -1;  // what the system lets us wait on, if anything
};

enum class ChildState { kRunning, kEnded, kFailed };

class Platform {
 public:
  virtual ~Platform() = default;

  // Files and times.
  virtual FileStamp StatFile(const std::string& path) = 0;
  // The stamps of many files at once (stamps[i] for *paths[i]); a system
  // may take them side by side.
  virtual void StatFiles(const std::vector<const std::string*>& paths, FileStamp* stamps) {
    for (size_t i = 0; i < paths.size(); ++i) stamps[i] = StatFile(*paths[i]);
  }
  // A reader of stamps ahead of need, or none where the system has no
  // processor to spare for it.
  virtual std::unique_ptr<StampReader> StartStampReader() { return nullptr; }
  virtual LocalTime Now() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // Reads a whole file; false when it cannot be opened.
  virtual bool ReadFile(const std::string& path, std::string* contents) = 0;
  // Creates or truncates a file and writes the text; false on failure.
  virtual bool WriteFile(const std::string& path, const std::string& contents) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // Sets both times of a file to now; returns 0 or the error number.
  virtual int TouchFile(const std::string& path) = 0;
  // Creates an empty writable file (create, truncate); returns 0 or the error number.
  virtual int CreateEmptyFile(const std::string& path) = 0;
  // Whether an error number means "no such file or directory".
  virtual bool IsNotFoundError(int error) = 0;
  // The system's text for an error number.
  virtual std::string ErrorText(int error) = 0;

  // Environment. Empty values count as unset.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Sets a variable; an empty value removes it. False when the environment cannot take it.
  virtual bool SetEnv(const std::string& name, const std::string& value) = 0;

  // Directories.
  virtual std::string CurrentDir() = 0;
  virtual bool ChangeDir(const std::string& path) = 0;

  // Program lookup: the full path of the program to start for a name, given
  // the working directory of the command. The result code is 32 or more
  // when a program was found.
  virtual ProgramLookup FindProgram(const std::string& name, const std::string& dir) = 0;
  // A file searched in the current directory, then along PATH; its full path.
  virtual std::optional<std::string> FindOnSearchPath(const std::string& name) = 0;

  // The command processor used when COMSPEC is not set (empty when there is
  // none), and the switch that hands it a command ("-c" or "/c").
  virtual std::string DefaultCommandProcessor() = 0;
  virtual std::string ShellSwitch() = 0;
  // Characters that only the command processor can make sense of.
  virtual std::string ShellSpecialCharacters() = 0;
  // A word written so that the command processor passes it on unchanged.
  virtual std::string ShellQuote(const std::string& word) = 0;
  // The line end written to text files ("\n" or "\r\n").
  virtual std::string TextLineEnd() = 0;
  // "Linux", "Windows", ...: the system the program was built for.
  virtual std::string SystemName() = 0;

  // Processes. argv[0] is the program's full path; command_line is the same
  // command as one line, for systems that start processes from a line. On
  // failure returns false and sets *error to the system's error code.
  virtual bool StartProcess(const std::vector<std::string>& argv,
                            const std::string& command_line, const std::string& dir,
                            ChildProcess* child, int* error) = 0;
  // Waits at most wait_ms for the child to end. kEnded sets *exit_code.
  virtual ChildState WaitProcess(ChildProcess* child, int wait_ms, std::int64_t* exit_code,
                                 int* error) = 0;

  virtual void SleepMs(int ms) = 0;
};

// The real operating system.
Platform& SystemPlatform();

// Runs body on a thread with a stack large enough for very deep dependency
// chains and returns its result.
int RunWithLargeStack(const std::function<int()>& body);

}  // namespace vanto
