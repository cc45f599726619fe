// Response files: a long command for a program listed by .RESPONSE passes
// its arguments through the file VANTO.$$$, which the program receives as
// "@VANTO.$$$".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vanto {

constexpr const char* kResponseFileName = "VANTO.$$$";
// Only commands longer than this get a response file.
constexpr size_t kResponseThreshold = 128;

// The programs that take their arguments from a response file; unset until
// a makefile defines .RESPONSE.
using ResponsePrograms = std::optional<std::vector<std::string>>;

// The file's text for the words of a command, the program word excluded.
std::string ResponseFileText(const std::vector<std::string>& words, const std::string& line_end);

// Writes the response file when the command calls for one, and rewrites
// the words and the text to start. Returns whether a file was written.
bool PrepareResponseFile(FileSystem& files, const std::string& line_end,
                         const ResponsePrograms& programs, const std::string& expanded,
                         std::vector<std::string>* words, std::string* text_to_start);

void RemoveResponseFile(FileSystem& files);

}  // namespace vanto
