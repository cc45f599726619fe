#include "exec/response_file.h"

#include <algorithm>

#include "makefile/diag.h"

namespace vanto {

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

bool PrepareResponseFile(FileSystem& files, const std::string& line_end,
                         const ResponsePrograms& programs, const std::string& expanded,
                         std::vector<std::string>* words, std::string* text_to_start) {
  if (!programs || words->empty() || expanded.size() <= kResponseThreshold) {
    return false;
  }
  if (std::find(programs->begin(), programs->end(), (*words)[0]) == programs->end()) return false;
  if (const int error = files.WriteFile(kResponseFileName, ResponseFileText(*words, line_end))) {
    Fatal(std::string("Can't create response file ") + kResponseFileName + " (" +
          files.ErrorText(error) + ")");
  }
  const std::string argument = std::string("@") + kResponseFileName;
  words->resize(1);
  words->push_back(argument);
  *text_to_start = (*words)[0] + " " + argument;
  return true;
}

void RemoveResponseFile(FileSystem& files) { files.RemoveFile(kResponseFileName); }

}  // namespace vanto
