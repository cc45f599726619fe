// Reading the stamps of the build engine's names. Stamps may be read ahead
// of need: those of every file a makefile names, on another thread while
// the makefiles are being read, and those of a long dependency list in one
// batch, which the system may take side by side. A stamp read ahead stands
// in for a later reading only while no command or touch has run since.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "makefile/tables.h"
#include "platform/platform.h"

namespace vanto {

class Run;

// While it lives, reads ahead the stamps of the files that the run's
// makefiles name; keeps what it read when it goes.
class MakefileStampReader {
 public:
  explicit MakefileStampReader(Run& run);
  ~MakefileStampReader();
  MakefileStampReader(const MakefileStampReader&) = delete;
  MakefileStampReader& operator=(const MakefileStampReader&) = delete;

 private:
  Run& run_;
  std::unique_ptr<StampReader> reader_;
  size_t first_file_ = 0;  // the files entered while it lives come after this many
};

// Reads ahead the stamps of the files not yet made, and of their own
// dependencies, when there are many.
void PrefetchStamps(Run& run, const std::vector<FileNode*>& files);

// The stamp of a name (file is its FileNode, or null when it has none).
Datim ReadStamp(Run& run, FileNode* file, const std::string& name);

// The stamp of a name read again later. When no command or touch has run
// since the earlier reading (taken in the file generation given), that
// reading still holds; only the level-9 trace, which shows every reading,
// needs the second one.
Datim RereadStamp(Run& run, const std::string& name, Datim earlier, std::uint32_t generation);

// Files or the current directory may have changed.
void FilesMayHaveChanged(Run& run);

}  // namespace vanto
