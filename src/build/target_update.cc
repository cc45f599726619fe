/*
 * Makes a target depth first: its dependencies are made in list order, their newest stamp is
 * compared with the target's own, and its commands run or it is touched when it is out of date.
 * Names without a rule or without commands go to DefaultRule. Each node's datim carries the
 * outcome: it is what a parent compares, and once set it makes later calls for that name return at
 * once. The making flag and the make stack change together and expose cycles.
 */
#include "build/target_update.h"

#include "build/datim.h"
#include "build/implicit_rules.h"
#include "build/stamps.h"
#include "build/touch.h"
#include "driver/diag.h"
#include "driver/run.h"
#include "exec/command_runner.h"
#include "makefile/macros.h"

namespace vanto {

namespace {

// The search for the newest dependency starts one above "no time".
constexpr Datim kNoDependencyTime = kMaxNegTime + 1;

// The node must be on the stack, since the search has no other end. Names that only lead into the
// cycle are left out: with x, a, b stacked and a met again, the message ends in "a -> b -> a".
[[noreturn]] void ReportCycle(const Run& run, const FileNode* again) {
  std::string message = "Circular dependency: ";
  size_t i = 0;
  while (run.make_stack[i] != again) ++i;
  for (; i < run.make_stack.size(); ++i) message += run.make_stack[i]->fname + " -> ";
  Fatal(message + again->fname);
}

// Marks a target as being made for as long as it is in scope.
class MakingGuard {
 public:
  MakingGuard(Run& run, FileNode* file) : run_(run), file_(file) {
    file_->making = true;
    run_.make_stack.push_back(file_);
  }
  ~MakingGuard() {
    file_->making = false;
    run_.make_stack.pop_back();
  }
  MakingGuard(const MakingGuard&) = delete;
  MakingGuard& operator=(const MakingGuard&) = delete;

 private:
  Run& run_;
  FileNode* file_;
};

}  // namespace

// Equal stamps count as up to date unless rebuild_same_date is set; with 2-second stamps such ties
// are easily met.
bool OutOfDate(const Settings& settings, bool force, Datim newer, Datim older) {
  return force || newer > older || (settings.rebuild_same_date && newer == older);
}

void SetDynamicMacros(Run& run, std::string_view star, std::string_view less, std::string_view at) {
  SetMacro(run, "*", star);
  SetMacro(run, "<", less);
  SetMacro(run, "@", at);
}

int Make(Run& run, const std::string& name, bool worry) {
  const int level = run.settings.debug_level;
  TraceText(level, "MAKE", "TARGNAME", name);
  TraceNumber(level, "MAKE", "WORRY", worry ? 1 : 0);

  FileNode* file = run.tables.LookupFile(name);
  // Already made or checked in this run.
  if (file != nullptr && file->datim != kMaxNegTime) return kUpToDate;

  Target* target = file == nullptr ? nullptr : file->target;
  if (target == nullptr) {
    TraceText(level, "MAKE", "TARGP", nullptr);
    return DefaultRule(run, name, file, worry, false);
  }
  // This must come before the guard, which sets the very flag tested here.
  if (file->making) ReportCycle(run, file);
  MakingGuard guard(run, file);

  const Datim target_stamp = ReadStamp(run, file, name);
  // This is newer than the kMaxNegTime of an absent file, so a missing target with no dependencies
  // still gets built.
  Datim newest = kNoDependencyTime;
  PrefetchStamps(run, target->deps);
  for (FileNode* dep : target->deps) {
    // The result is not needed, because the stamp left in dep->datim tells the outcome.
    Make(run, dep->fname, worry);
    if (dep->datim > newest) newest = dep->datim;
    if (run.settings.debug_level >= 1) {
      TraceCompare(run.settings.debug_level, 1, name, target_stamp, dep->fname, dep->datim);
    }
  }

  const bool out_of_date = OutOfDate(run.settings, run.settings.force_build, newest, target_stamp);
  // The dependencies' verdict is passed on as mustbuild, and DefaultRule stores the stamp itself.
  if (target->cmds.empty()) return DefaultRule(run, name, file, false, out_of_date);
  if (!out_of_date) {
    file->datim = target_stamp;
    return kUpToDate;
  }

  if (run.settings.touch_mode) {
    Touch(run, name);
  } else {
    // Set only now, because making the dependencies may have set these macros for other targets.
    SetDynamicMacros(run, "", "", name);
    TraceText(run.settings.debug_level, "MAKE", "before build", name);
    Build(run, target->cmds);
    TraceText(run.settings.debug_level, "MAKE", "after build", name);
  }
  // With no_execute the run's stamp stands in for the one on disk, so targets that depend on this
  // one see it as made.
  file->datim = run.settings.no_execute ? run.run_datim
                                        : FileDatim(run.os, run.settings.debug_level, name);
  return kMadeNow;
}

}  // namespace vanto
