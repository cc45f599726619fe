#include "engine/target_update.h"

#include <optional>
#include <span>

#include "engine/implicit_rules.h"
#include "engine/time_stamps.h"
#include "engine/touch.h"
#include "makefile/diag.h"

namespace vanto {

namespace {

// The search for the newest dependency starts just above "no time", below
// every stamp (see DatimOrder).
constexpr Stamp kNoDependencyTime{0, kNoFineTime};

bool Newer(const Stamp& a, const Stamp& b) {
  return a.datim != b.datim ? DatimOrder(a.datim) > DatimOrder(b.datim) : a.fine > b.fine;
}

[[noreturn]] void ReportCycle(const RunState& state, const FileNode* again) {
  std::string message = "Circular dependency: ";
  size_t i = 0;
  while (state.make_stack[i] != again) ++i;
  for (; i < state.make_stack.size(); ++i) message += state.make_stack[i]->fname + " -> ";
  Fatal(message + again->fname);
}

// Marks a target as being made for as long as it is in scope.
class MakingGuard {
 public:
  MakingGuard(RunState& state, FileNode* file) : state_(state), file_(file) {
    file_->making = true;
    state_.make_stack.push_back(file_);
  }
  ~MakingGuard() {
    file_->making = false;
    state_.make_stack.pop_back();
  }
  MakingGuard(const MakingGuard&) = delete;
  MakingGuard& operator=(const MakingGuard&) = delete;

 private:
  RunState& state_;
  FileNode* file_;
};

// Makes every dependency and returns the newest of their stamps. Under -k
// the others are made even after one failed; *failed tells.
Stamp MakeDependencies(BuildContext& ctx, const std::string& name, Datim target_stamp,
                       std::span<FileNode* const> deps, Worry worry, bool* failed) {
  Stamp newest = kNoDependencyTime;
  ctx.stamps.Prefetch(deps, [&ctx](const FileNode& file, std::vector<std::string>* names) {
    AddSuffixPrerequisites(ctx.state, file.fname, names);
  });
  // Under -j the dependencies' lists are all started first, side by side;
  // their stamps count once they have ended.
  const bool side_by_side = ctx.runner.RunsSideBySide();
  for (FileNode* dep : deps) {
    if (side_by_side && Make(ctx, dep, dep->fname, worry) == MakeResult::kFailed) *failed = true;
  }
  for (FileNode* dep : deps) {
    if (!side_by_side && Make(ctx, dep, dep->fname, worry) == MakeResult::kFailed) *failed = true;
    AwaitFile(ctx, dep);
    if (dep->failed) *failed = true;
    const Stamp made{dep->datim, dep->fine};
    if (Newer(made, newest)) newest = made;
    // (The level is read here: a nested run may have raised it.)
    const int level = ctx.settings.debug_level;
    if (level >= 1) TraceCompare(level, 1, name, target_stamp, dep->fname, dep->datim);
  }
  return newest;
}

}  // namespace

MakeResult NotRemade(const std::string& name, FileNode* file) {
  Report("Target " + name + " not remade because of errors");
  if (file != nullptr) file->failed = true;
  return MakeResult::kFailed;
}

bool OutOfDate(const Settings& settings, bool force, const Stamp& newer, const Stamp& older) {
  if (force || DatimOrder(newer.datim) > DatimOrder(older.datim)) return true;
  if (newer.datim != older.datim) return false;
  if (settings.rebuild_same_date) return true;
  // Within one two-second step, a file written later is newer.
  return newer.fine != kNoFineTime && older.fine != kNoFineTime && newer.fine > older.fine;
}

void RecordMade(BuildContext& ctx, FileNode* file, const std::string& name) {
  if (ctx.settings.no_execute || file->phony) {
    // Nothing ran, or the name stands for no file (.PHONY): what depends
    // on it is remade after it.
    Record(file, Stamp{ctx.state.run_datim, kMadeInThisRun});
  } else {
    Record(file, ctx.stamps.Read(file, name).stamp);
  }
  file->made = true;
}

void Record(FileNode* file, const Stamp& stamp) {
  file->datim = stamp.datim;
  file->fine = stamp.fine;
}

MakeResult RunList(BuildContext& ctx, std::span<Command* const> cmds, const std::string& name,
                   FileNode* file, const std::function<void()>& after_list) {
  // (A name the makefiles never named is waited for by no one.)
  auto list_ended = [&ctx, file, name, after_list](CommandRunner::ListOutcome outcome) {
    if (after_list) after_list();
    if (file == nullptr) return;
    file->pending = false;
    if (outcome == CommandRunner::ListOutcome::kFailed) {
      file->failed = true;
    } else {
      RecordMade(ctx, file, name);
    }
  };
  if (file != nullptr) {
    file->made = true;
    file->pending = true;
  }
  const std::optional<CommandRunner::ListOutcome> outcome =
      ctx.runner.Schedule(cmds, name, list_ended);
  if (!outcome) return MakeResult::kMadeNow;  // it runs beside others
  list_ended(*outcome);
  return *outcome == CommandRunner::ListOutcome::kFailed ? MakeResult::kFailed
                                                         : MakeResult::kMadeNow;
}

void AwaitFile(BuildContext& ctx, const FileNode* file) {
  while (file != nullptr && file->pending) ctx.runner.WaitForOneJob();
}

void SetDynamicMacros(Macros& macros, std::string_view star, std::string_view less,
                      std::string_view at, const DependencyWords& deps) {
  macros.Set("*", star);
  macros.Set("<", less);
  macros.Set("@", at);
  macros.Set("?", deps.newer);
  macros.Set("^", deps.all);
}

MakeResult Make(BuildContext& ctx, FileNode* file, const std::string& name, Worry worry) {
  // The debug level is read at each trace: a nested run may raise it.
  const int& level = ctx.settings.debug_level;
  TraceText(level, "MAKE", "TARGNAME", name);
  TraceNumber(level, "MAKE", "WORRY", worry == Worry::kYes ? 1 : 0);

  // A name is made at most once per run, also when it leaves no file; one
  // that failed stays failed.
  if (file != nullptr && file->failed) return MakeResult::kFailed;
  if (file != nullptr && (file->datim != kMaxNegTime || file->made)) {
    return MakeResult::kUpToDate;
  }

  Target* target = file == nullptr ? nullptr : file->target;
  if (target == nullptr) {
    TraceText(level, "MAKE", "TARGP", nullptr);
    return DefaultRule(ctx, name, file, worry, MustBuild::kNo);
  }
  if (file->making) ReportCycle(ctx.state, file);
  MakingGuard guard(ctx.state, file);

  const Stamp target_stamp = ctx.stamps.Read(file, name).stamp;
  bool dependency_failed = false;
  const Stamp newest =
      MakeDependencies(ctx, name, target_stamp.datim, target->deps, worry, &dependency_failed);
  // Made from what could not be made, the target would be wrong.
  if (dependency_failed) return NotRemade(name, file);
  const bool out_of_date = OutOfDate(ctx.settings, ctx.settings.force_build, newest, target_stamp);
  // A rule without commands leaves the target to the suffix rules.
  if (target->cmds.empty()) {
    const MakeResult result =
        DefaultRule(ctx, name, file, Worry::kNo, out_of_date ? MustBuild::kYes : MustBuild::kNo);
    file->made = true;
    return result;
  }
  if (!out_of_date) {
    Record(file, target_stamp);
    return MakeResult::kUpToDate;
  }

  if (ctx.settings.touch_mode) {
    // A name listed by .PHONY stands for no file: -t makes none.
    if (!file->phony) Touch(ctx.files, ctx.stamps.generation(), name);
  } else {
    // $< is the first dependency.
    const std::string first = target->deps.empty() ? std::string() : target->deps[0]->fname;
    SetDynamicMacros(ctx.macros, "", first, name,
                     ListDependencies(ctx.settings, target_stamp, "", false, target->deps));
    TraceText(level, "MAKE", "before build", name);
    return RunList(ctx, target->cmds, name, file, [&ctx, name] {
      TraceText(ctx.settings.debug_level, "MAKE", "after build", name);
    });
  }
  RecordMade(ctx, file, name);
  return MakeResult::kMadeNow;
}

}  // namespace vanto
