/*
 * Moves the arguments of a long command into a newly created file and shortens the command to the
 * program and "@" plus the file's name. PrepareResponseFile decides whether that is needed,
 * ResponseFileText forms the content and CreateResponseFile finds a free name. The ResponseFile it
 * returns owns the file on disk and removes it on destruction, so it must outlive the program's
 * reading of it.
 */
#include "exec/response_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>


namespace vanto {

// With a line end of "\n", the words "link", "a,b" and "c" give "a,\nb +\nc +\n;\n": the program
// word is skipped and a lone ";" closes the list.
std::string ResponseFileText(const std::vector<std::string>& words, const std::string& line_end) {
  std::string text;
  for (size_t w = 1; w < words.size(); ++w) {
    const std::string& word = words[w];
    // Each comma ends a line of its own; each word ends with " +", the
    // continuation mark of the programs that read these files.
    size_t start = 0;
    for (size_t comma = word.find(','); comma != std::string::npos; comma = word.find(',', start)) {
      text.append(word, start, comma - start).append(",").append(line_end);
      start = comma + 1;
    }
    text.append(word, start).append(" +").append(line_end);
  }
  return text.append(";").append(line_end);
}

std::string ResponseFileName(int n) {
  if (n == 0) return kResponseFileName;
  // The same shape: up to eight characters, a dot and "$$$".
  const std::string name(kResponseFileName);
  const size_t dot = name.find('.');
  // The dot is at 5, so 12 gives VANTO12.$$$, and 999 fills the eight characters exactly.
  return name.substr(0, dot) + std::to_string(n) + name.substr(dot);
}

// id_ is read from the file that bears the name at this moment, so construct this right after
// creating the file. It relies on name_ being declared before id_.
ResponseFile::ResponseFile(FileSystem& files, std::string name)
    : files_(&files), name_(std::move(name)), id_(files.VersionOf(name_).id) {}

// Clearing other.files_ leaves a single owner; otherwise both destructors would try to remove the
// file.
ResponseFile::ResponseFile(ResponseFile&& other) noexcept
    : files_(std::exchange(other.files_, nullptr)),
      name_(std::move(other.name_)),
      id_(other.id_) {}

ResponseFile& ResponseFile::operator=(ResponseFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes before the new one is taken over; without the self-check,
    // assigning an object to itself would delete its own file.
    Remove();
    files_ = std::exchange(other.files_, nullptr);
    name_ = std::move(other.name_);
    id_ = other.id_;
  }
  return *this;
}

void ResponseFile::Remove() {
  if (files_ == nullptr) return;
  // Cleared first, so a second call or the destructor does nothing.
  FileSystem& files = *std::exchange(files_, nullptr);
  // A file that another took the name for since is not ours to remove.
  if (files.VersionOf(name_).id == id_) files.RemoveFile(name_);
}

ResponseFile CreateResponseFile(FileSystem& files, int debug_level, const std::string& text,
                                std::string* failure) {
  int error = 0;
  std::string name;
  for (int n = 0; n <= kResponseFileAlternatives; ++n) {
    name = ResponseFileName(n);
    error = files.WriteNewFile(name, text);
    if (error == 0) {
      if (n > 0 && debug_level >= 1) {
        std::printf("*** Response file %s (%s is taken)\n", name.c_str(), kResponseFileName);
      }
      return ResponseFile(files, name);
    }
    // Only a taken name is worth another try; any other error ends the search and is reported with
    // the name it struck.
    if (!files.IsExistsError(error)) break;
  }
  *failure = "Can't create response file " + name + " (" + files.ErrorText(error) + ")";
  return {};
}

ResponseFile PrepareResponseFile(FileSystem& files, int debug_level, const std::string& line_end,
                                 const ResponsePrograms& programs, const std::string& expanded,
                                 std::vector<std::string>* words, std::string* text_to_start,
                                 std::string* failure) {
  // A text of 128 characters is still passed directly; 129 is the first length that gets a file.
  if (!programs || words->empty() || expanded.size() <= kResponseThreshold) return {};
  if (std::find(programs->begin(), programs->end(), (*words)[0]) == programs->end()) return {};
  ResponseFile file =
      CreateResponseFile(files, debug_level, ResponseFileText(*words, line_end), failure);
  // The words and text stay as they were on failure; *failure tells this empty result from the one
  // where no file was needed.
  if (!file) return file;
  const std::string argument = "@" + file.name();
  words->resize(1);
  words->push_back(argument);
  *text_to_start = (*words)[0] + " " + argument;
  return file;
}

}  // namespace vanto
