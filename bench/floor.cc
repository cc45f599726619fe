// The floor of the benchmark: the least work any make must do on an
// up-to-date makefile. It reads the makefile text whole, keeps the macro
// assignments (NAME = value, values taken literally), cuts its rule lines
// into names (after replacing each $(NAME) by its value; a rule line's
// words, split at the colon; command lines and comments are skipped), keeps
// each name once, and reads the stamp of each with one stat. With --infer
// FROM=TO it also stats, for every name ending in FROM, the same name ending
// in TO instead, as a suffix rule would. It decides nothing.
//
//   floor [--infer .o=.c] MAKEFILE
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

int main(int argc, char** argv) {
  std::string from, to;
  int arg = 1;
  if (argc > 3 && std::strcmp(argv[1], "--infer") == 0) {
    const std::string_view rule(argv[2]);
    const size_t eq = rule.find('=');
    if (eq == std::string_view::npos) return 2;
    from = rule.substr(0, eq);
    to = rule.substr(eq + 1);
    arg = 3;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: floor [--infer FROM=TO] MAKEFILE\n");
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  if (!in) return 2;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  std::unordered_map<std::string_view, std::string_view> macros;
  std::deque<std::string> expanded;  // rule lines that held a reference
  std::unordered_set<std::string_view> names;
  bool continued = false;  // the line goes on from one that ended in a backslash
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    const bool command = !continued && (line.empty() || line[0] == '\t' || line[0] == '#');
    const size_t eq = continued || command ? std::string_view::npos : line.find('=');
    continued = !line.empty() && line.back() == '\\';
    if (command) continue;
    if (eq != std::string_view::npos) {
      macros[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
      continue;
    }
    if (line.find('$') != std::string_view::npos) {
      std::string out;
      for (size_t i = 0; i < line.size(); ++i) {
        const size_t close = line[i] == '$' && i + 1 < line.size() && line[i + 1] == '('
                                 ? line.find(')', i)
                                 : std::string_view::npos;
        if (close == std::string_view::npos) {
          out += line[i];
          continue;
        }
        auto it = macros.find(line.substr(i + 2, close - i - 2));
        if (it != macros.end()) out += it->second;
        i = close;
      }
      line = expanded.emplace_back(std::move(out));
    }
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ':' ||
                                 line[i] == '\\' || line[i] == '\r')) {
        ++i;
      }
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ':' &&
             line[j] != '\\' && line[j] != '\r') {
        ++j;
      }
      if (j > i) names.insert(line.substr(i, j - i));
      i = j;
    }
  }

  size_t found = 0;
  std::string buffer;
  struct stat st {};
  for (std::string_view name : names) {
    buffer.assign(name);
    if (stat(buffer.c_str(), &st) == 0) ++found;
    if (!from.empty() && name.size() > from.size() &&
        name.substr(name.size() - from.size()) == from) {
      buffer.resize(buffer.size() - from.size());
      buffer += to;
      if (stat(buffer.c_str(), &st) == 0) ++found;
    }
  }
  std::printf("%zu names, %zu files\n", names.size(), found);
  return 0;
}
