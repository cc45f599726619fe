// Response files: a long command for a program listed by .RESPONSE passes
// its arguments through a file, VANTO.$$$ unless that name is taken, which
// the program receives as "@VANTO.$$$". Each file is created new, so that
// two lists running at once, or two runs in one folder, never share one,
// and whatever else bears the name is neither written nor removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vanto {

constexpr const char* kResponseFileName = "VANTO.$$$";
// Only commands longer than this get a response file.
constexpr size_t kResponseThreshold = 128;
// When kResponseFileName is taken, the names VANTO1.$$$ to VANTO999.$$$
// are tried in turn.
constexpr int kResponseFileAlternatives = 999;

// The programs that take their arguments from a response file; unset until
// a makefile defines .RESPONSE.
using ResponsePrograms = std::optional<std::vector<std::string>>;

// The file's text for the words of a command, the program word excluded.
std::string ResponseFileText(const std::vector<std::string>& words, const std::string& line_end);

// The n-th name a response file may have: kResponseFileName for 0, then
// VANTO1.$$$ and so on.
std::string ResponseFileName(int n);

// A response file that this run created: it removes the file when it goes,
// unless the file was kept. An empty one stands for none.
class ResponseFile {
 public:
  ResponseFile() = default;
  ResponseFile(FileSystem& files, std::string name);
  ~ResponseFile() { Remove(); }
  ResponseFile(ResponseFile&& other) noexcept;
  ResponseFile& operator=(ResponseFile&& other) noexcept;
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;

  explicit operator bool() const { return files_ != nullptr; }
  // The name it was created under (empty for none).
  const std::string& name() const { return name_; }
  // Removes the file now, if it is still the one created; once.
  void Remove();
  // Leaves the file on disk: its name went where nothing removes it after use.
  void Keep() { files_ = nullptr; }

 private:
  FileSystem* files_ = nullptr;
  std::string name_;
  std::uint64_t id_ = 0;  // which file the name stood for when it was created
};

// Creates a response file under the first free name, VANTO.$$$ or one of its
// alternatives, never opening anything that exists; from debug level 1 a
// name other than VANTO.$$$ is reported. When no file can be created, returns
// none and sets *failure to the report, with the system's reason; a file
// written in part is removed.
ResponseFile CreateResponseFile(FileSystem& files, int debug_level, const std::string& text,
                                std::string* failure);

// Writes the response file when the command calls for one, and rewrites
// the words and the text to start. Returns the file written, or none (and
// sets *failure when the command needed one that could not be written).
ResponseFile PrepareResponseFile(FileSystem& files, int debug_level, const std::string& line_end,
                                 const ResponsePrograms& programs, const std::string& expanded,
                                 std::vector<std::string>* words, std::string* text_to_start,
                                 std::string* failure);

}  // namespace vanto
