// The folder of one end-to-end test: a new folder under the system's folder
// for temporary files, removed with everything in it when the test ends
// (kept when VANTO_E2E_KEEP is set, to look at after a failure).
#pragma once

#include <filesystem>
#include <string>

namespace vanto_e2e {

class CaseFolder {
 public:
  CaseFolder();  // path() is empty when no folder could be made
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  // Its real path, in the system's own form.
  const std::filesystem::path& path() const { return path_; }

  // A file in the folder, by its name there.
  void Write(const std::string& name, const std::string& text,
             std::filesystem::perms mode = std::filesystem::perms(0644)) const;
  std::string Read(const std::string& name) const;  // empty when it cannot be read
  bool Exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vanto_e2e
