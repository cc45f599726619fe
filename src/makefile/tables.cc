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

namespace {

template <typename Map>
auto Find(const Map& index, std::string_view name) -> typename Map::mapped_type {
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

FileNode* NameTables::LookupFile(std::string_view name) const { return Find(file_index_, name); }

FileNode* NameTables::EnterFile(std::string_view name) {
  if (FileNode* f = LookupFile(name)) return f;
  FileNode& f = files_.emplace_back();
  f.hash = NameSignature(name);
  f.fname = std::string(name);
  file_index_.emplace(f.fname, &f);
  return &f;
}

Target* NameTables::LookupTarget(std::string_view name) const { return Find(target_index_, name); }

Target* NameTables::EnterTarget(std::string_view name) {
  FileNode* file = EnterFile(name);
  if (Target* t = LookupTarget(name)) return t;
  Target& t = targets_.emplace_back();
  t.hash = file->hash;
  t.tfile = file;
  target_index_.emplace(file->fname, &t);
  return &t;
}

Macro* NameTables::LookupMacro(std::string_view name) const { return Find(macro_index_, name); }

Macro* NameTables::AddMacro(std::string_view name, std::optional<std::string> env_value) {
  Macro& m = macros_.emplace_back();
  m.hash = NameSignature(name);
  m.name = std::string(name);
  if (env_value && !env_value->empty()) {
    m.value = std::move(env_value);
    m.from_env = true;
  }
  macro_index_.emplace(m.name, &m);
  return &m;
}

Command* NameTables::NewCommand(std::string text, std::uint32_t flags) {
  Command& c = commands_.emplace_back();
  c.text = std::move(text);
  c.flags = flags;
  return &c;
}

}  // namespace vanto
