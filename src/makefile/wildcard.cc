#include "makefile/wildcard.h"

#include <algorithm>

namespace vanto {

bool HasWildcard(std::string_view word) { return word.find_first_of("*?[") != std::string_view::npos; }

namespace {

// Matches name[n] against the set that starts at pattern[p] (a '['). Sets
// *end to just behind the ']'; false when the set has no ']'.
bool MatchSet(std::string_view pattern, size_t p, char c, bool* matched, size_t* end) {
  size_t i = p + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  // A ']' right after the opening is one of the set.
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    const char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if (low <= c && c <= high) found = true;
  }
  if (i >= pattern.size()) return false;
  *matched = found != negated;
  *end = i + 1;
  return true;
}

bool Match(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  // Where the last '*' stood and how much of the name it has taken.
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_name = n;
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      bool matched = false;
      size_t end = 0;
      if (c == '[' && MatchSet(pattern, p, name[n], &matched, &end)) {
        if (matched) {
          p = end;
          ++n;
          continue;
        }
      } else if (c == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    // No match here: the last '*' takes one more character.
    if (star == std::string_view::npos) return false;
    p = star + 1;
    n = ++star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  return Match(pattern, name);
}

std::vector<std::string> ExpandWildcard(FileSystem& files, std::string_view pattern,
                                        std::string_view separators) {
  // The paths matched so far, each with its separator at the end.
  std::vector<std::string> paths{""};
  size_t start = 0;
  // A leading separator: the path starts at the root.
  while (start < pattern.size() && separators.find(pattern[start]) != std::string_view::npos) {
    ++start;
  }
  paths[0] = std::string(pattern.substr(0, start));
  bool last_literal = false;
  while (start < pattern.size() && !paths.empty()) {
    size_t end = pattern.find_first_of(separators, start);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view part = pattern.substr(start, end - start);
    size_t next = end;
    while (next < pattern.size() && separators.find(pattern[next]) != std::string_view::npos) {
      ++next;
    }
    const std::string_view separator = pattern.substr(end, next - end);
    std::vector<std::string> grown;
    last_literal = !HasWildcard(part);
    for (const std::string& path : paths) {
      if (last_literal) {
        grown.push_back(path + std::string(part) + std::string(separator));
        continue;
      }
      std::vector<std::string> names = files.ListDirectory(path.empty() ? "." : path);
      for (const std::string& name : names) {
        if (MatchesWildcard(part, name)) grown.push_back(path + name + std::string(separator));
      }
    }
    paths = std::move(grown);
    start = next;
  }
  // A pattern that ends in literal parts, or in a separator, names paths
  // that must exist.
  std::vector<std::string> found;
  for (const std::string& path : paths) {
    if ((last_literal || separators.find(pattern.back()) != std::string_view::npos) &&
        !files.FileExists(path)) {
      continue;
    }
    found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vanto
