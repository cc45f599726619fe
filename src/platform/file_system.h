// Files and the clock as the make program sees them: a file's stamp, files
// read a piece at a time, new files written whole, removal, touch, the local time
// and its offset. Tests hand the engine a fake FileSystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_file.h"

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

// A moment in UTC at the file system's resolution: whole seconds since
// 1970-01-01 00:00:00 UTC and the nanoseconds into that second.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;  // 0 to 999,999,999
};

// What a file's stamp query yields.
struct FileStamp {
  bool readable = false;  // exists, is not a directory, may be opened for reading
  bool time_ok = false;   // the last-write time could be read
  std::uint8_t type = 0;  // 1 regular file, 2 character device, 3 pipe or socket, 0 other
  std::int32_t size = 0;  // low 32 bits of the size
  FileTime modified;      // last-write time, in UTC
  int error = 0;          // when not readable: why (an error number of the file system)
};

// What tells one state of a file from another, to see whether a command
// changed it. Equal versions: the same file, unchanged.
struct FileVersion {
  bool exists = false;
  bool directory = false;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // last-write time, in nanoseconds
  std::int64_t changed_ns = 0;   // last change of contents or attributes, where kept
  std::uint64_t id = 0;          // which file the name stands for, where known

  bool operator==(const FileVersion&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The stamp of one file. May be called from several threads at once.
  virtual FileStamp StatFile(const std::string& path) = 0;
  // How many stamps are worth reading side by side: the processors free
  // for it (1: none to spare).
  virtual unsigned ParallelReaders() { return 1; }
  // Called first on each thread that reads stamps beside the engine. Where
  // the system delivers an interrupt to any thread of the program, it keeps
  // interrupts away from the helper, so that they reach the thread that
  // waits for the commands.
  virtual void EnterHelperThread() {}
  // The clock's local time.
  virtual LocalTime Now() = 0;
  // The offset of local time from UTC in force now, in seconds (east of
  // Greenwich positive). File times become local times by this one offset,
  // whatever the season of their own date, so they keep their order.
  virtual std::int32_t UtcOffsetNow() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // The names in a folder, without "." and "..", in no particular order;
  // none when it is no folder or cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& /*dir*/) { return {}; }
  // Opens a file to read it from its start; null when it cannot be opened
  // or is a directory, and then *error (when given) says why.
  virtual std::unique_ptr<InputFile> OpenForReading(const std::string& path, int* error) = 0;
  // Creates a new file and writes the text; returns 0 or the error number.
  // Nothing that exists under the name is opened, written or followed (a
  // file, a folder, a symbolic link): that fails with an error for which
  // IsExistsError holds. A file that could not be written whole is removed.
  virtual int WriteNewFile(const std::string& path, const std::string& contents) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // The present version of a file (by default: never one, so nothing looks changed).
  virtual FileVersion VersionOf(const std::string& /*path*/) { return {}; }
  // Opens an existing file for writing and sets both its times to now;
  // returns 0 or the error number.
  virtual int TouchFile(const std::string& path) = 0;
  // Creates an empty writable file (create, truncate); returns 0 or the error number.
  virtual int CreateEmptyFile(const std::string& path) = 0;
  // Whether an error number means "no such file or directory".
  virtual bool IsNotFoundError(int error) = 0;
  // Whether an error number means that the name is taken.
  virtual bool IsExistsError(int error) = 0;
  // Whether an error number means that the name is a folder where a file
  // was wanted.
  virtual bool IsFolderError(int error) = 0;
  // The system's text for an error number.
  virtual std::string ErrorText(int error) = 0;

  // What a message about a file that could not be had adds for an error
  // number: " (is a folder)" or the system's text in parentheses; nothing
  // for no error and for a file that does not exist, which needs no reason.
  std::string Reason(int error) {
    if (error == 0 || IsNotFoundError(error)) return "";
    return " (" + (IsFolderError(error) ? std::string("is a folder") : ErrorText(error)) + ")";
  }
};

}  // namespace vanto
