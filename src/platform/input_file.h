// A file opened for reading, read from its start a piece at a time, so that
// a long text need never be held whole.
#pragma once

#include <cstddef>

namespace vanto {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer and returns how many it read, 0 only
  // at the end of the text. A read error ends the text like its end. Once it
  // has returned 0 it is not asked again (on a terminal, a second end
  // would be waited for).
  virtual size_t Read(char* buffer, size_t size) = 0;
};

}  // namespace vanto
