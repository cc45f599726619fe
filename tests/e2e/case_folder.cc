/*
 * Gives a test a scratch folder that lasts as long as the object. The constructor makes it under
 * the system's temporary directory and keeps its path in path_, against which the other methods
 * resolve names. The destructor deletes the tree unless VANTO_E2E_KEEP is set.
 */
#include "case_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace vanto_e2e {

namespace fs = std::filesystem;

namespace {

// Removes a folder tree, first giving back the rights a test may have taken.
void RemoveTree(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // symlink_status does not follow links, so a link to a folder is removed without descending into
  // its target.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    for (const auto& entry : fs::directory_iterator(path, ec)) RemoveTree(entry.path());
  }
  fs::remove(path, ec);
}

}  // namespace

CaseFolder::CaseFolder() {
  std::random_device random;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vanto-e2e-%08x", static_cast<unsigned>(random()));
    const fs::path dir = base / name;
    // False for a name already taken, so another is drawn; after 100 failures path_ stays empty.
    if (fs::create_directory(dir, ec)) {
      path_ = fs::canonical(dir, ec).make_preferred();
      return;
    }
  }
}

CaseFolder::~CaseFolder() {
  if (!path_.empty() && std::getenv("VANTO_E2E_KEEP") == nullptr) RemoveTree(path_);
}

void CaseFolder::Write(const std::string& name, const std::string& text, fs::perms mode) const {
  // The temporary stream closes here, before mode can take away the right to write.
  std::ofstream(path_ / name, std::ios::binary) << text;
  std::error_code ec;
  fs::permissions(path_ / name, mode, ec);
}

std::string CaseFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool CaseFolder::Exists(const std::string& name) const {
  std::error_code ec;
  // A dangling link counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

}  // namespace vanto_e2e
