#include "makefile/tables.h"

namespace vanto {

std::uint16_t NameSignature(std::string_view name) {
  std::uint16_t mask = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    mask |= static_cast<std::uint16_t>(1u << ((c + next) % 16));
  }
  return mask;
}

FileNode* NameTables::LookupFile(std::string_view name) const {
  return file_index_.Find(name, NameIndex<FileNode>::Hash(name));
}

// The index is probed once: a new record is made only where the probe found
// the name missing.
FileNode* NameTables::EnterFile(std::string_view name) {
  return file_index_.FindOrAdd(name, NameIndex<FileNode>::Hash(name), [&] {
    FileNode& f = files_.emplace_back();
    f.ordinal = static_cast<std::uint32_t>(files_.size() - 1);
    f.fname = std::string(name);
    if (new_file_listener_) new_file_listener_(&f);
    return &f;
  });
}

Target* NameTables::LookupTarget(std::string_view name) const {
  const FileNode* file = LookupFile(name);
  return file == nullptr ? nullptr : file->target;
}

Target* NameTables::EnterTarget(std::string_view name) {
  FileNode* file = EnterFile(name);
  if (file->target != nullptr) return file->target;
  Target& t = targets_.emplace_back(&lists_);
  t.tfile = file;
  file->target = &t;
  return &t;
}

// An empty environment value counts as none: the macro does not come from
// the environment then, and its assignments do not go back to it.
Macro* NameTables::AddMacro(std::string_view name, std::optional<std::string> env_value) {
  Macro& m = macros_.emplace_back();
  m.name = std::string(name);
  if (env_value && !env_value->empty()) {
    m.value = std::move(*env_value);
    m.from_env = true;
  }
  return &m;
}

Command* NameTables::NewCommand(std::string text, std::uint32_t flags) {
  Command& c = commands_.emplace_back();
  c.text = std::move(text);
  c.flags = flags;
  return &c;
}

}  // namespace vanto
