// Brings targets up to date: makes a target's explicit dependencies first,
// compares stamps, and runs (or touches) the target when it is out of date.
// Names without a rule of their own go to the suffix rules.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/build_context.h"
#include "engine/rule_macros.h"

namespace vanto {

// Makes the named target; file is the name's record, or null when the
// makefiles never named it.
MakeResult Make(BuildContext& ctx, FileNode* file, const std::string& name, Worry worry);

// Reports a target that is not made because something it needs failed
// (-k), and marks its file, if any, as failed for the rest of the run.
MakeResult NotRemade(const std::string& name, FileNode* file);

// True when forced, when newer is newer than older, or when their DATIMs
// are equal under -m. Between equal DATIMs without -m, the full-resolution
// times decide where both are known.
bool OutOfDate(const Settings& settings, bool force, const Stamp& newer, const Stamp& older);

// Records the stamp a name was made with.
void Record(FileNode* file, const Stamp& stamp);

// Records a target whose commands ran (or that was touched) as made, with
// its file's stamp (none when it left no file). Under -n, where nothing
// ran, and for a .PHONY name, it counts as newer than every file of the
// run's time.
void RecordMade(BuildContext& ctx, FileNode* file, const std::string& name);

// Runs a rule's commands for a name (file: its record, or null), at once or
// beside others under -j: then the name is pending until its list ends,
// and its stamp is recorded (or its failure noted) only then.
// after_list, when given, is called as soon as the list has ended.
MakeResult RunList(BuildContext& ctx, std::span<Command* const> cmds, const std::string& name,
                   FileNode* file, const std::function<void()>& after_list = nullptr);

// Waits until a name whose list runs beside others has its stamp.
void AwaitFile(BuildContext& ctx, const FileNode* file);

// Sets the macros *, <, @, ? and ^ for the commands of a rule.
void SetDynamicMacros(Macros& macros, std::string_view star, std::string_view less,
                      std::string_view at, const DependencyWords& deps);

}  // namespace vanto
