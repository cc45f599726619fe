/*
 * Joins a rule's dependency names into two space-separated strings, one lambda dropping repeats
 * and choosing which also count as newer.
 */
#include "engine/rule_macros.h"

#include <unordered_set>

#include "engine/target_update.h"

namespace vanto {

namespace {

void AddWord(std::string* list, std::string_view word) {
  if (!list->empty()) list->push_back(' ');
  list->append(word);
}

}  // namespace

DependencyWords ListDependencies(const Settings& settings, const Stamp& target_stamp,
                                 std::string_view inferred, bool inferred_newer,
                                 std::span<FileNode* const> deps) {
  DependencyWords words;
  const bool all_newer = target_stamp.datim == kMaxNegTime || settings.force_build;
  std::unordered_set<std::string_view> seen;
  auto add = [&](std::string_view name, bool newer) {
    // The first mention decides: a dependency that repeats the inferred name keeps inferred_newer,
    // whatever its own stamp says.
    if (!seen.insert(name).second) return;
    AddWord(&words.all, name);
    if (all_newer || newer) AddWord(&words.newer, name);
  };
  if (!inferred.empty()) add(inferred, inferred_newer);
  for (const FileNode* dep : deps) {
    // Force is passed as false because all_newer already covers force_build.
    add(dep->fname, OutOfDate(settings, false, Stamp{dep->datim, dep->fine}, target_stamp));
  }
  return words;
}

}  // namespace vanto
