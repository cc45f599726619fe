#include "engine/touch.h"

#include <cstdio>

#include "makefile/diag.h"

namespace vanto {

void Touch(FileSystem& files, FileGeneration& generation, const std::string& name) {
  generation.FilesMayHaveChanged();
  int error = files.TouchFile(name);
  std::printf("*** touching : %s\n", name.c_str());
  if (error == 0) return;
  // A file that does not exist yet is created empty instead.
  if (files.IsNotFoundError(error)) {
    error = files.CreateEmptyFile(name);
    if (error == 0) return;
  }
  ReportSystemError(files.ErrorText(error) + " (touching " + name + ")");
  EndProcess(1);
}

}  // namespace vanto
