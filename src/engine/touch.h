// Touch mode: an out-of-date target gets the current time instead of being
// rebuilt, and an absent one is created empty.
#pragma once

#include <string>

#include "engine/stamp_cache.h"
#include "platform/file_system.h"

namespace vanto {

// Touches the file or ends the run with status 1.
void Touch(FileSystem& files, FileGeneration& generation, const std::string& name);

}  // namespace vanto
