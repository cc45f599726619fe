// Reading the stamps of the build engine's names. A target with many
// dependencies has their stamps read ahead in one batch, which the system
// may take side by side; a stamp read ahead stands in for a later reading
// only while no command or touch has run since.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "makefile/tables.h"

namespace vanto {

class Run;

// Reads ahead the stamps of the files not yet made, and of their own
// dependencies, when there are many.
void PrefetchStamps(Run& run, const std::vector<FileNode*>& files);

// The stamp of a name (file is its FileNode, or null when it has none).
Datim ReadStamp(Run& run, FileNode* file, const std::string& name);

// The stamp of a name read again later. When no command or touch has run
// since the earlier reading (taken in the file generation given), that
// reading still holds; only the level-9 trace, which shows every reading,
// needs the second one.
Datim RereadStamp(Run& run, const std::string& name, Datim earlier, std::uint64_t generation);

// Files or the current directory may have changed.
void FilesMayHaveChanged(Run& run);

}  // namespace vanto
