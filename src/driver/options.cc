#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vanto {

namespace {

constexpr const char* kProgramVersion = "VANTO 1.00.033";

const char* CompilerMaker() {
#if defined(__clang__)
  return "LLVM";
#elif defined(__GNUC__)
  return "GNU";
#elif defined(_MSC_VER)
  return "Microsoft";
#else
  return "unknown";
#endif
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value >= kLimit ? kLimit - 1 : value);
}

void ParseOptions(Process& process, const std::vector<std::string>& words, OptionSource source,
                  WordLists* lists) {
  Settings& s = process.settings;
  bool undo_keep_going = false;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (word.empty() || word[0] != '-') {
      if (word.find('=') != std::string::npos) {
        lists->macros.push_back(word);
      } else {
        lists->targets.push_back(word);
      }
      continue;
    }
    for (size_t i = 1; i < word.size(); ++i) {
      const char letter = word[i];
      bool rest_used = false;
      switch (letter) {
        case 'C': s.force_shell = true; break;
        case 'S': undo_keep_going = true; break;
        case 'V': ShowVersion(process); break;
        case 'a': s.force_build = true; break;
        case 'd':
          if (i + 1 < word.size() && word[i + 1] >= '0' && word[i + 1] <= '9') {
            s.debug_level = word[++i] - '0';
          } else {
            ++s.debug_level;
          }
          break;
        case 'e': s.assign_overrides_env = false; break;
        case 'f':
          if (source == OptionSource::kEnvironment) {
            std::printf("Illegal -f option in environment, ignored\n");
            ++w;  // the word that would have named the makefile
          } else if (w + 1 >= words.size()) {
            ShowUsage();
          } else {
            lists->makefiles.push_back(words[++w]);
          }
          rest_used = true;
          break;
        case 'i': s.ignore_errors = true; break;
        case 'k': s.keep_going = true; break;
        case 'm': s.rebuild_same_date = true; break;
        case 'n': s.no_execute = true; break;
        case 'p':
        case 'q':
        case 'u': {
          // The number uses up the rest of the word.
          std::int32_t& sleep = letter == 'p' ? s.task_sleep : letter == 'q' ? s.end_sleep : s.shell_sleep;
          sleep = LeadingNumber(std::string_view(word).substr(i + 1));
          rest_used = true;
          break;
        }
        case 'r': s.use_default_rules = false; break;
        case 's': s.silent_mode = true; break;
        case 't': s.touch_mode = true; break;
        case 'y': s.inhibit_chdir = true; break;
        default: ShowUsage();
      }
      if (rest_used) break;
    }
  }
  if (undo_keep_going) s.keep_going = false;
}

void ShowVersion(Process& process) {
  switch (++process.settings.version_count) {
    case 1:
      std::printf("\n%s for %s\n", kProgramVersion, process.os.SystemName().c_str());
      break;
    case 2:
      std::printf("Built via %s compiler\n", CompilerMaker());
      break;
    case 3:
      std::printf("Built on %s at %s\n", __DATE__, __TIME__);
      break;
    default:
      break;
  }
}

void ShowUsage() {
  static const char* const kUsage[] = {
      "",
      kProgramVersion,
      "",
      "Usage : VANTO [-f filename] [options] [target ...] [macro=value ...]",
      "",
      "Options:",
      "",
      "    -f      The next argument is the name of a makefile",
      "    -C      Force forking shell for building target",
      "    -y      Inhibit directory changes by commands being executed",
      "    -d      Show target dependencies",
      "    -e      Environment variables override macro assignments",
      "    -a      Force target updates",
      "    -p<num> Set time to sleep between tasks ",
      "    -q<num> Set time to sleep at end",
      "    -u<num> Set time to sleep after shell-launched child",
      "    -i      Ignore error codes retunred by commands",
      "    -k      On error, abandon building current target, continue with others",
      "    -m      Rebuild if the dependant is the *same* date as the target",
      "    -n      Don't execute, list actions",
      "    -r      Don't use builtin rules from DEFAULT.MAK",
      "    -s      Run silently without listing actions",
      "    -S      Undo the effect of the -k option",
      "    -t      Touch the target files (bring them up to date)",
      "    -V      List the current program version",
      "",
      "Special target usage:",
      "",
      ".DEFAULT                Define default rule to build target",
      ".DONE / .BEFORE         Target to build, after all other targets are built",
      ".IGNORE                 Ignore all error codes during building of targets",
      ".INIT / .AFTER          First target to build, before any target is built",
      ".SILENT                 Do not echo commands",
      ".SUFFIXES / .EXTENSIONS The list for selecting implicit rules",
  };
  for (const char* line : kUsage) std::printf("%s\n", line);
  std::exit(1);
}

}  // namespace vanto
