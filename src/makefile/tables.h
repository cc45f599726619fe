// The in-memory model of the makefiles: one table each of files, targets and
// macros, keyed by exact name, plus the command records of the rules. All
// records of one run live in one NameTables object and die with it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "makefile/datim.h"
#include "makefile/name_index.h"

namespace vanto {

// The 16-bit signature of a name: for each position i of the name, bit
// ((c[i] + c[i+1]) mod 16), the last byte paired with the terminating zero.
std::uint16_t NameSignature(std::string_view name);

struct Target;

// (Fields are ordered so that a record takes 64 bytes: there is one per name.)
struct FileNode {
  std::string fname;
  Target* target = nullptr;     // the target of the same name, if any
  FineTime fine = kNoFineTime;  // with datim: that stamp's full-resolution time
  Datim datim = kMaxNegTime;    // the stamp recorded once the name was made
  std::uint32_t ordinal = 0;    // how many files were entered before it
  bool made = false;            // its target was brought up to date in this run
  bool making = false;          // its target is being made right now
  bool failed = false;          // it could not be made in this run (-k)
  bool pending = false;         // its commands run beside others (-j): no stamp yet
  bool phony = false;           // named by .PHONY: no file of that name counts
};

enum CommandFlags : std::uint32_t {
  CMD_NOECHO = 1,  // '@'
  CMD_IGNORE = 2,  // '-'
  CMD_SHELL = 4,   // '+', or found to need the command processor
};

struct Command {
  std::string text;  // after the prefix characters, macros unexpanded
  std::uint32_t flags = 0;
};

inline const std::string& NameOf(const FileNode& file) { return file.fname; }

// A target's lists come from its tables' arena: most hold one entry, and
// one small block of memory each would cost more than the entry.
struct Target {
  explicit Target(std::pmr::memory_resource* arena) : deps(arena), cmds(arena) {}

  FileNode* tfile = nullptr;
  std::pmr::vector<FileNode*> deps;
  std::pmr::vector<Command*> cmds;  // shared with the other targets of the rule line
  bool default_cmds = false;        // cmds came from the default rules

  const std::string& name() const { return tfile->fname; }
};

struct Macro {
  std::string name;
  std::string value;       // empty when the macro has none
  bool from_env = false;   // created with a value from the environment
  bool expanding = false;  // its value is being expanded right now
  bool simple = false;     // its value was expanded when assigned (:=, !=): used as it stands
};

inline const std::string& NameOf(const Macro& macro) { return macro.name; }

class NameTables {
 public:
  NameTables() = default;
  NameTables(const NameTables&) = delete;
  NameTables& operator=(const NameTables&) = delete;

  FileNode* LookupFile(std::string_view name) const;
  FileNode* EnterFile(std::string_view name);
  Target* LookupTarget(std::string_view name) const;
  Target* EnterTarget(std::string_view name);
  // The macro of that name; when absent it is created with the value that
  // read_env(name) gives, which is called only then.
  template <typename EnvReader>
  Macro* EnterMacro(std::string_view name, EnvReader read_env) {
    return macro_index_.FindOrAdd(name, NameIndex<Macro>::Hash(name),
                                  [&] { return AddMacro(name, read_env(std::string(name))); });
  }
  Command* NewCommand(std::string text, std::uint32_t flags);
  // Called with every file entered from now on; none to stop.
  void OnNewFile(std::function<void(FileNode*)> listener) {
    new_file_listener_ = std::move(listener);
  }
  // The files in the order they were entered.
  FileNode* FileAt(size_t ordinal) { return &files_[ordinal]; }

  size_t file_count() const { return files_.size(); }
  size_t target_count() const { return targets_.size(); }
  size_t macro_count() const { return macros_.size(); }
  size_t command_count() const { return commands_.size(); }

 private:
  Macro* AddMacro(std::string_view name, std::optional<std::string> env_value);

  // The memory of the targets' lists, released with the tables.
  std::pmr::monotonic_buffer_resource lists_;
  // Deques keep records in place as they grow; the indexes key on views of
  // the names the records own.
  std::deque<FileNode> files_;
  std::deque<Target> targets_;
  std::deque<Macro> macros_;
  std::deque<Command> commands_;
  // A target is found through the file of its name.
  NameIndex<FileNode> file_index_;
  NameIndex<Macro> macro_index_;
  std::function<void(FileNode*)> new_file_listener_;
};

}  // namespace vanto
