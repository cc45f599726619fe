/*
 * Makes a name from suffix rules, falling back on the commands of .DEFAULT. For each listed suffix
 * it looks up a rule, finds or makes the matching prerequisite, compares stamps and then touches
 * or builds. An absent prerequisite is inferred by the same function in turn, so rules chain; the
 * run's inference stack keeps that recursion from looping. The outcome goes back as a result code,
 * and the final stamp into the file's node when it has one.
 */
#include "build/implicit_rules.h"

#include <algorithm>

#include "build/datim.h"
#include "build/stamps.h"
#include "build/target_update.h"
#include "build/touch.h"
#include "driver/diag.h"
#include "driver/run.h"
#include "exec/command_runner.h"

namespace vanto {

namespace {

constexpr const char* kLabel = "DEFAULT_RULE";

// Keeps a name on the inference stack for as long as it is in scope.
class InferenceGuard {
 public:
  InferenceGuard(Run& run, const std::string& name) : run_(run) {
    run_.inference_stack.push_back(name);
  }
  ~InferenceGuard() { run_.inference_stack.pop_back(); }
  // A copy would pop the stack a second time.
  InferenceGuard(const InferenceGuard&) = delete;
  InferenceGuard& operator=(const InferenceGuard&) = delete;

 private:
  Run& run_;
};

bool BeingInferred(const Run& run, std::string_view name) {
  return std::find(run.inference_stack.begin(), run.inference_stack.end(), name) !=
         run.inference_stack.end();
}

}  // namespace

// Make passes mustbuild when a target without commands is out of date against its explicit
// dependencies; the rule found then runs even if its own prerequisite is not newer.
int DefaultRule(Run& run, const std::string& name, FileNode* file, bool worry, bool mustbuild) {
  const Settings& settings = run.settings;
  TraceText(settings.debug_level, kLabel, "TARGNAME", name);
  TraceNumber(settings.debug_level, kLabel, "WORRY", worry ? 1 : 0);
  TraceNumber(settings.debug_level, kLabel, "MUSTBUILD", mustbuild ? 1 : 0);
  InferenceGuard guard(run, name);

  // "app.o" splits into "app" and ".o". Without a dot ext stays empty and basename is the whole
  // name, so the rule looked up is the suffix alone, as ".c" for "prog".
  const size_t dot = name.rfind('.');
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  if (dot == std::string::npos) {
    TraceText(settings.debug_level, kLabel, "EXT(1)", nullptr);
  } else {
    TraceText(settings.debug_level, kLabel, "EXT(1)", ext);
  }
  TraceText(settings.debug_level, kLabel, "EXT(2)", ext);
  const std::string_view basename = std::string_view(name).substr(0, name.size() - ext.size());
  TraceText(settings.debug_level, kLabel, "BASENAME", basename);

  const Datim target_stamp = ReadStamp(run, file, name);
  // Kept so that the reread at the end can tell whether files may have changed in between.
  const std::uint32_t target_read_at = run.process.file_generation;

  int result = kAbsent;
  const Target* suffixes = run.suffix_targ;
  if (suffixes == nullptr) TraceText(settings.debug_level, kLabel, "SUFFIX_TARG", nullptr);
  if (suffixes == nullptr || suffixes->deps.empty()) {
    TraceText(settings.debug_level, kLabel, "PREQP", nullptr);
  } else {
    for (const FileNode* suffix : suffixes->deps) {
      // A prerequisite that exists but calls for no build leaves the result at kAbsent, so the
      // later suffixes are still tried.
      if (result != kAbsent) break;
      // For "app.o" and the suffix ".c" this gives the rule ".c.o" and the prerequisite "app.c".
      const std::string suffrule = suffix->fname + std::string(ext);
      TraceText(settings.debug_level, kLabel, "SUFFRULE", suffrule);
      const Target* rule = run.tables.LookupTarget(suffrule);
      if (rule == nullptr) continue;

      const std::string preqname = std::string(basename) + suffix->fname;
      Datim preq_stamp = FileDatim(run.os, settings.debug_level, preqname);
      const std::uint32_t preq_read_at = run.process.file_generation;
      TraceText(settings.debug_level, kLabel, "PREQNAME", preqname);
      if (preq_stamp == kMaxNegTime) {
        // Chaining; a name already being inferred further up cannot be made.
        if (!BeingInferred(run, preqname)) {
          // Worry is off here, so a prerequisite that cannot be made does not end the run and the
          // next suffix gets its turn.
          result = DefaultRule(run, preqname, run.tables.LookupFile(preqname), false, mustbuild);
        }
      } else if (mustbuild) {
        result = Make(run, preqname, false);
      }
      // Making the prerequisite may have changed its file, so the first stamp holds only if the
      // file generation has not moved.
      preq_stamp = RereadStamp(run, preqname, preq_stamp, preq_read_at);

      // A prerequisite that could not be made leaves the result at kAbsent, which keeps mustbuild
      // from forcing the rule.
      const bool force = mustbuild && result != kAbsent;
      if (OutOfDate(settings, force, preq_stamp, target_stamp)) {
        if (settings.debug_level >= 1) {
          TraceCompare(settings.debug_level, 2, name, target_stamp, preqname, preq_stamp);
        }
        if (settings.touch_mode) {
          Touch(run, name);
        } else {
          SetDynamicMacros(run, basename, preqname, name);
          Build(run, rule->cmds);
        }
        result = kMadeNow;
      } else if (settings.debug_level >= 1 && preq_stamp != kMaxNegTime) {
        TraceCompare(settings.debug_level, 3, name, target_stamp, preqname, preq_stamp);
      }
    }
  }

  if (result == kAbsent) {
    if (const Target* fallback = run.tables.LookupTarget(".DEFAULT")) {
      // No prerequisite was chosen, so < is empty.
      SetDynamicMacros(run, basename, "", name);
      Build(run, fallback->cmds);
      result = kMadeNow;
    } else if (target_stamp == kMaxNegTime && worry) {
      Fatal("Don't know how to make " + name);
    }
  }

  // Make compares dependencies by this field. With no_execute a made target takes the run's stamp
  // instead of one from disk.
  if (file != nullptr) {
    file->datim = result == kMadeNow && settings.no_execute
                      ? run.run_datim
                      : RereadStamp(run, name, target_stamp, target_read_at);
  }
  if (result != kAbsent) return result;
  // Nothing was made, so the stamp read at the start decides between absent and up to date.
  return target_stamp == kMaxNegTime ? kAbsent : kUpToDate;
}

}  // namespace vanto
