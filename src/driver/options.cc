/*
 * Turns option words into settings in a single left-to-right pass. A pass keeps one cursor over
 * the words, and an option whose value stands in the next word moves that cursor on, so the main
 * loop does not see the value again. Options write straight into the caller's settings, while
 * targets, macros and makefile names are appended to the lists. Because nothing is reset between
 * passes, Run::Main reads MAKEFLAGS first and the command line second, which lets the later pass
 * override values. An unknown option does not return an error: the usage text ends the process.
 */
#include "driver/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "makefile/diag.h"
#include "makefile/words.h"

namespace vanto {

namespace {

constexpr const char* kProgramVersion = "VANTO 1.00.033";

// Clang is tested first because it defines __GNUC__ as well and would otherwise report GNU.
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

}  // namespace

std::int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  // This is 2147483648, the magnitude of the lowest 32-bit value and one more than the highest.
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after every digit keeps the next multiplication by ten far inside long long,
    // however many digits follow.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  // The positive side has one value less: "9999999999" gives 2147483647, while "-9999999999" gives
  // -2147483648 above.
  return static_cast<std::int32_t>(value >= kLimit ? kLimit - 1 : value);
}

namespace {

// One pass over option words: each word is a macro definition, a target,
// or a '-' and option letters.
class OptionReader {
 public:
  OptionReader(Settings& settings, std::string_view system_name,
               const std::vector<std::string>& words, OptionSource source, WordLists* lists)
      : s_(settings), system_name_(system_name), words_(words), source_(source), lists_(lists) {}

  void Read() {
    bool options_ended = false;  // after "--" from another make
    // The index is a member so that ReadJobs, ReadMakefileName and ReadOtherMakeWord can step over
    // a word they have used.
    for (w_ = 0; w_ < words_.size(); ++w_) {
      const std::string& word = words_[w_];
      if (source_ == OptionSource::kOtherMake && !options_ended && ReadOtherMakeWord(&options_ended)) {
        continue;
      }
      // In another make's MAKEFLAGS the "--" words were taken above; after a lone "--" such a word
      // falls through to the macros and targets.
      if (word.starts_with("--") && !options_ended) {
        ReadLongOption(word);
        continue;
      }
      if (options_ended || word.empty() || word[0] != '-') {
        (word.find('=') != std::string::npos ? lists_->macros : lists_->targets).push_back(word);
        continue;
      }
      // Letters may be joined, so "-kn" sets two options. An option that takes a value ends the
      // word: "-kp5" sets keep_going and a task sleep of 5.
      for (size_t i = 1; i < word.size(); ++i) {
        if (ReadLetter(word, &i)) break;
      }
    }
    // -S wins over -k wherever the two stand.
    if (undo_keep_going_) s_.keep_going = false;
  }

 private:
  // A word of another make's MAKEFLAGS that is read in their form; false
  // leaves it to the dialect's reading.
  bool ReadOtherMakeWord(bool* options_ended) {
    const std::string& word = words_[w_];
    if (word == "--") {
      *options_ended = true;  // command-line macros follow
      return true;
    }
    if (word.starts_with("--")) {
      lists_->long_options.push_back(word);
      return true;
    }
    const bool letters_alone =
        !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    // Only the first word may be letters without a dash. A later word such as "all" returns false
    // below and becomes a target.
    if (w_ == 0 && letters_alone) {
      for (const char letter : word) ReadSharedLetter(letter);
      return true;
    }
    if (word.size() < 2 || word[0] != '-') return false;
    for (size_t i = 1; i < word.size(); ++i) ReadSharedLetter(word[i]);
    // "-j 4", "-I dir": the option's value stands in the next word.
    constexpr std::string_view kValueLetters = "CDIJTVWjlmo";
    // Without this skip, the 4 of "-j 4" would be taken for a target. A next word that starts with
    // a dash is an option of its own and is left for the loop.
    if (word.size() == 2 && kValueLetters.find(word[1]) != std::string_view::npos &&
        w_ + 1 < words_.size() && !words_[w_ + 1].starts_with("-")) {
      ++w_;
    }
    return true;
  }

  // A letter from another make: only those that mean the same there count.
  void ReadSharedLetter(char letter) {
    constexpr std::string_view kShared = "eiknrsSt";
    // Letters outside the set must stop here, because ReadLetter would end the process with the
    // usage text on one it does not know.
    if (kShared.find(letter) == std::string_view::npos) return;
    const std::string word(1, letter);
    size_t i = 0;
    // The result can be ignored: no letter of the shared set takes a value.
    ReadLetter(word, &i);
  }

  // Applies the letter at word[*i]; true when it used up the rest of the word.
  bool ReadLetter(const std::string& word, size_t* i) {
    const char letter = word[*i];
    switch (letter) {
      case 'C': s_.force_shell = true; break;
      case 'S': undo_keep_going_ = true; break;
      case 'V': ShowVersion(s_, system_name_); break;
      case 'a': s_.force_build = true; break;
      case 'd':
        // -d followed by a digit sets the level; each plain -d adds one.
        if (*i + 1 < word.size() && word[*i + 1] >= '0' && word[*i + 1] <= '9') {
          // Moves the caller's index onto the digit, so "-d2k" sets level 2 and goes on with k.
          // Just one digit is read.
          s_.debug_level = word[++*i] - '0';
        } else {
          ++s_.debug_level;
        }
        break;
      case 'e': s_.assign_overrides_env = false; break;
      case 'f': ReadMakefileName(); return true;
      case 'i': s_.ignore_errors = true; break;
      case 'k': s_.keep_going = true; break;
      case 'm': s_.rebuild_same_date = true; break;
      case 'n': s_.no_execute = true; break;
      // The value is the rest of this word, not the next one; "-p" alone gives 0.
      case 'p': s_.task_sleep = LeadingNumber(std::string_view(word).substr(*i + 1)); return true;
      case 'q': s_.end_sleep = LeadingNumber(std::string_view(word).substr(*i + 1)); return true;
      case 'u': s_.shell_sleep = LeadingNumber(std::string_view(word).substr(*i + 1)); return true;
      case 'r': s_.use_default_rules = false; break;
      case 's': s_.silent_mode = true; break;
      case 't': s_.touch_mode = true; break;
      case 'y': s_.inhibit_chdir = true; break;
      case 'j': ReadJobs(word, *i + 1); return true;
      case 'l': s_.max_load = std::strtod(word.c_str() + *i + 1, nullptr); return true;
      default: ShowUsage();
    }
    return false;
  }

  // -j<n>, or -j alone (one list per processor), or -j followed by a word
  // of digits.
  void ReadJobs(const std::string& word, size_t rest) {
    std::string_view number = std::string_view(word).substr(rest);
    // The test for an empty word is needed because all_of is true of no characters. In "-j all"
    // the next word is not digits, so it stays a target.
    if (number.empty() && w_ + 1 < words_.size() && !words_[w_ + 1].empty() &&
        std::all_of(words_[w_ + 1].begin(), words_[w_ + 1].end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      number = words_[++w_];
    }
    // 0 stands for one list per processor, which SetUpJobs resolves, so an explicit "-j0" is
    // raised to 1 to keep the two apart.
    s_.max_jobs = number.empty() ? 0 : std::max<std::int32_t>(1, LeadingNumber(number));
    // SetUpJobs then makes a pool of its own instead of joining one named in MAKEFLAGS.
    if (source_ == OptionSource::kCommandLine) s_.jobs_on_command_line = true;
  }

  // "--name=value": the jobserver's words of MAKEFLAGS are kept for the
  // run; --jobserver-style= chooses how this program offers its pool.
  void ReadLongOption(const std::string& word) {
    constexpr std::string_view kStyle = "--jobserver-style=";
    // Tested before the general "--jobserver-" prefix, which this word also matches.
    if (word.starts_with(kStyle)) {
      const std::string_view style = std::string_view(word).substr(kStyle.size());
      if (style == "fifo") {
        s_.jobserver_style = JobServerStyle::kFifo;
      } else if (style == "pipe" || style == "sem") {
        s_.jobserver_style = JobServerStyle::kPipe;
      } else {
        ShowUsage();
      }
    } else if (source_ != OptionSource::kCommandLine && word.starts_with("--jobserver-")) {
      lists_->long_options.push_back(word);
    } else {
      ShowUsage();
    }
  }

  // -f: the next word names a makefile (not taken from MAKEFLAGS).
  void ReadMakefileName() {
    if (source_ == OptionSource::kEnvironment) {
      std::printf("Illegal -f option in environment, ignored\n");
      ++w_;  // the word that would have named the makefile
    } else if (w_ + 1 >= words_.size()) {
      ShowUsage();
    } else {
      // Takes the next word whatever it looks like, even with a leading dash. Repeated -f options
      // add up, and ReadMakefiles reads the files in this order.
      lists_->makefiles.push_back(words_[++w_]);
    }
  }

  Settings& s_;
  std::string_view system_name_;
  // Refers to the caller's words, which must outlive the pass; the lists receive copies.
  const std::vector<std::string>& words_;
  OptionSource source_;
  WordLists* lists_;
  size_t w_ = 0;
  // Belongs to one pass. An -S on the command line also clears a keep_going set from MAKEFLAGS,
  // but an -S in MAKEFLAGS does not cancel a -k on the command line.
  bool undo_keep_going_ = false;
};

}  // namespace

void ParseOptions(Settings& settings, std::string_view system_name,
                  const std::vector<std::string>& words, OptionSource source, WordLists* lists) {
  OptionReader(settings, system_name, words, source, lists).Read();
}

void ShowVersion(Settings& settings, std::string_view system_name) {
  // The count is kept in the settings, so it runs on across passes and nested runs; after the
  // third line, further -V options print nothing.
  switch (++settings.version_count) {
    case 1:
      // The precision bounds the output because a string_view need not end in a null character.
      std::printf("\n%s for %.*s\n", kProgramVersion, static_cast<int>(system_name.size()),
                  system_name.data());
      break;
    case 2: std::printf("Built via %s compiler\n", CompilerMaker()); break;
    case 3: std::printf("Built on %s at %s\n", __DATE__, __TIME__); break;
    default: break;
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
      "    -j<num> Run up to num command lists at once (-j alone: one per processor)",
      "    -l<num> Start no further list while the load average is num or more",
      "    --jobserver-style=fifo  Offer the job slots through a named pipe",
      "",
      "Special target usage:",
      "",
      ".DEFAULT                Define default rule to build target",
      ".DONE / .BEFORE         Target to build, after all other targets are built",
      ".IGNORE                 Ignore all error codes during building of targets",
      ".INIT / .AFTER          First target to build, before any target is built",
      ".NOTPARALLEL            Run command lists one at a time, also under -j",
      ".SILENT                 Do not echo commands",
      ".SUFFIXES / .EXTENSIONS The list for selecting implicit rules",
  };
  for (const char* line : kUsage) std::printf("%s\n", line);
  // Callers rely on this not returning: ReadLetter's default case has no break or error result.
  EndProcess(1);
}

}  // namespace vanto
