#include "engine/implicit_rules.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/target_update.h"
#include "engine/time_stamps.h"
#include "engine/touch.h"
#include "makefile/diag.h"

namespace vanto {

namespace {

constexpr const char* kLabel = "DEFAULT_RULE";

// Keeps an entry on one of the run's stacks (the names being inferred, the
// suffix rules on the chain being tried) for as long as it is in scope.
template <typename Entry>
class StackEntry {
 public:
  StackEntry(std::vector<Entry>& stack, Entry entry) : stack_(stack) {
    stack_.push_back(std::move(entry));
  }
  ~StackEntry() { stack_.pop_back(); }
  StackEntry(const StackEntry&) = delete;
  StackEntry& operator=(const StackEntry&) = delete;

 private:
  std::vector<Entry>& stack_;
};

bool OnChain(const RunState& state, const Target* rule) {
  return std::find(state.suffix_rule_stack.begin(), state.suffix_rule_stack.end(), rule) !=
         state.suffix_rule_stack.end();
}

bool BeingInferred(const RunState& state, std::string_view name) {
  return std::find(state.inference_stack.begin(), state.inference_stack.end(), name) !=
         state.inference_stack.end();
}

// A name cut before its last dot: "x.c" is "x" and ".c".
struct SplitName {
  std::string_view basename;
  std::string_view ext;  // empty when the name has no dot
};

SplitName Split(std::string_view name) {
  const size_t dot = name.rfind('.');
  SplitName parts;
  if (dot != std::string_view::npos) parts.ext = name.substr(dot);
  parts.basename = name.substr(0, name.size() - parts.ext.size());
  return parts;
}

// The same, with the trace of each part.
SplitName TracedSplit(int level, const std::string& name) {
  const SplitName parts = Split(name);
  // A name with a dot has at least the dot for its suffix.
  if (parts.ext.empty()) {
    TraceText(level, kLabel, "EXT(1)", nullptr);
  } else {
    TraceText(level, kLabel, "EXT(1)", parts.ext);
  }
  TraceText(level, kLabel, "EXT(2)", parts.ext);
  TraceText(level, kLabel, "BASENAME", parts.basename);
  return parts;
}

// Whether a suffix rule's prerequisite is made by the target update rather
// than by chaining: a target of the makefiles, or a name made before in
// this run (chaining records the names it makes). One being made further up
// is left to the comparison.
bool HasRecord(const FileNode* file) {
  return file != nullptr && (file->made || file->datim != kMaxNegTime);
}
bool MadeByTargetUpdate(const FileNode* file) {
  return file != nullptr && !file->making && (file->target != nullptr || HasRecord(file));
}

// Makes a prerequisite as a dependency of its own: its chains start afresh.
MakeResult MakeOnItsOwn(BuildContext& ctx, FileNode* file, const std::string& name) {
  std::vector<const Target*> chain;
  chain.swap(ctx.state.suffix_rule_stack);
  const MakeResult result = Make(ctx, file, name, Worry::kNo);
  chain.swap(ctx.state.suffix_rule_stack);
  return result;
}

// Tries the suffix rule `rule` whose prerequisite is preqname; deps are
// the target's explicit dependencies. Returns kAbsent when the search must
// go on with the next suffix.
MakeResult TrySuffixRule(BuildContext& ctx, const std::string& name, const SplitName& parts,
                         const Stamp& target_stamp, std::span<FileNode* const> deps,
                         const Target& rule, const std::string& preqname, MustBuild mustbuild) {
  const Settings& settings = ctx.settings;
  const int& level = settings.debug_level;  // read at each trace
  FileNode* preq_file = ctx.state.tables.LookupFile(preqname);
  StampReading preq = ctx.stamps.Read(preq_file, preqname);
  const Stamps::Moment preq_read_at = ctx.stamps.Now();
  TraceText(level, kLabel, "PREQNAME", preqname);

  MakeResult result = MakeResult::kAbsent;
  if (MadeByTargetUpdate(preq_file)) {
    // A target of the makefiles, or a name made earlier in this run, is
    // brought up to date (once) before its stamp counts.
    result = MakeOnItsOwn(ctx, preq_file, preqname);
  } else if (preq.stamp.datim == kMaxNegTime) {
    // Chaining; a name already being inferred further up cannot be made.
    if (!BeingInferred(ctx.state, preqname)) {
      // What chaining makes is recorded, so that no other chain makes it
      // again: the name gets a record of its own.
      if (preq_file == nullptr) preq_file = ctx.state.tables.EnterFile(preqname);
      result = DefaultRule(ctx, preqname, preq_file, Worry::kNo, mustbuild);
    }
  } else if (mustbuild == MustBuild::kYes) {
    result = MakeOnItsOwn(ctx, preq_file, preqname);
  }
  AwaitFile(ctx, preq_file);
  if (result == MakeResult::kFailed || (preq_file != nullptr && preq_file->failed)) {
    return NotRemade(name, nullptr);
  }
  if (HasRecord(preq_file)) {
    preq.stamp = Stamp{preq_file->datim, preq_file->fine};
  } else {
    preq = ctx.stamps.Reread(preq_file, preqname, preq, preq_read_at);
  }
  const Datim preq_datim = preq.stamp.datim;

  const bool force = mustbuild == MustBuild::kYes && result != MakeResult::kAbsent;
  if (!OutOfDate(settings, force, preq.stamp, target_stamp)) {
    if (level >= 1 && preq_datim != kMaxNegTime) {
      TraceCompare(level, 3, name, target_stamp.datim, preqname, preq_datim);
    }
    return result;
  }
  if (level >= 1) TraceCompare(level, 2, name, target_stamp.datim, preqname, preq_datim);
  FileNode* file = ctx.state.tables.LookupFile(name);
  if (settings.touch_mode) {
    Touch(ctx.files, ctx.stamps.generation(), name);
    if (file != nullptr) RecordMade(ctx, file, name);
    return MakeResult::kMadeNow;
  }
  // The prerequisite made just now counts as newer also under -n.
  const bool preq_newer =
      result == MakeResult::kMadeNow || OutOfDate(settings, false, preq.stamp, target_stamp);
  SetDynamicMacros(ctx.macros, parts.basename, preqname, name,
                   ListDependencies(settings, target_stamp, preqname, preq_newer, deps));
  return RunList(ctx, rule.cmds, name, file);
}

// The first suffix whose rule applies, in the order of the suffix list.
MakeResult TrySuffixRules(BuildContext& ctx, const std::string& name, const SplitName& parts,
                          const Stamp& target_stamp, std::span<FileNode* const> deps,
                          MustBuild mustbuild) {
  const int& level = ctx.settings.debug_level;  // read at each trace
  const Target* suffixes = ctx.state.suffix_targ;
  if (suffixes == nullptr) TraceText(level, kLabel, "SUFFIX_TARG", nullptr);
  if (suffixes == nullptr || suffixes->deps.empty()) {
    TraceText(level, kLabel, "PREQP", nullptr);
    return MakeResult::kAbsent;
  }
  for (const FileNode* suffix : suffixes->deps) {
    const std::string suffrule = suffix->fname + std::string(parts.ext);
    TraceText(level, kLabel, "SUFFRULE", suffrule);
    const Target* rule = ctx.state.tables.LookupTarget(suffrule);
    // A rule already used further up the chain would infer names without
    // end (a suffix without its dot gives x, xs, xss, ...).
    if (rule == nullptr || OnChain(ctx.state, rule)) continue;
    const std::string preqname = std::string(parts.basename) + suffix->fname;
    const StackEntry<const Target*> on_chain(ctx.state.suffix_rule_stack, rule);
    const MakeResult result =
        TrySuffixRule(ctx, name, parts, target_stamp, deps, *rule, preqname, mustbuild);
    if (result != MakeResult::kAbsent) return result;
  }
  return MakeResult::kAbsent;
}

}  // namespace

void AddSuffixPrerequisites(const RunState& state, std::string_view name,
                            std::vector<std::string>* names) {
  const Target* suffixes = state.suffix_targ;
  if (suffixes == nullptr) return;
  const SplitName parts = Split(name);
  for (const FileNode* suffix : suffixes->deps) {
    const Target* rule = state.tables.LookupTarget(suffix->fname + std::string(parts.ext));
    if (rule == nullptr || OnChain(state, rule)) continue;
    names->push_back(std::string(parts.basename) + suffix->fname);
  }
}

MakeResult DefaultRule(BuildContext& ctx, const std::string& name, FileNode* file, Worry worry,
                       MustBuild mustbuild) {
  const Settings& settings = ctx.settings;
  const int& level = settings.debug_level;  // read at each trace
  TraceText(level, kLabel, "TARGNAME", name);
  TraceNumber(level, kLabel, "WORRY", worry == Worry::kYes ? 1 : 0);
  TraceNumber(level, kLabel, "MUSTBUILD", mustbuild == MustBuild::kYes ? 1 : 0);
  if (file != nullptr && file->failed) return MakeResult::kFailed;
  const StackEntry<std::string_view> being_inferred(ctx.state.inference_stack, name);
  const SplitName parts = TracedSplit(level, name);

  const StampReading target_reading = ctx.stamps.Read(file, name);
  const Stamp& target_stamp = target_reading.stamp;
  const Stamps::Moment target_read_at = ctx.stamps.Now();

  // The dependencies of a rule line without commands for the name.
  const std::span<FileNode* const> deps = file != nullptr && file->target != nullptr
                                              ? std::span<FileNode* const>(file->target->deps)
                                              : std::span<FileNode* const>();

  MakeResult result = TrySuffixRules(ctx, name, parts, target_stamp, deps, mustbuild);
  if (result == MakeResult::kAbsent) {
    if (const Target* fallback = ctx.state.tables.LookupTarget(".DEFAULT")) {
      SetDynamicMacros(ctx.macros, parts.basename, "", name,
                       ListDependencies(settings, target_stamp, "", false, deps));
      result = RunList(ctx, fallback->cmds, name, file);
    } else if (target_stamp.datim == kMaxNegTime && worry == Worry::kYes) {
      // A name whose file is there but gives no time says why.
      Fatal("Don't know how to make " + name + ctx.files.Reason(target_reading.error));
    }
  }

  if (result == MakeResult::kFailed) {
    if (file != nullptr) file->failed = true;
    return result;
  }
  // What was made has its stamp recorded when its list ended.
  if (file != nullptr && result != MakeResult::kMadeNow) {
    Record(file, ctx.stamps.Reread(file, name, target_reading, target_read_at).stamp);
  }
  if (result != MakeResult::kAbsent) return result;
  return target_stamp.datim == kMaxNegTime ? MakeResult::kAbsent : MakeResult::kUpToDate;
}

}  // namespace vanto
