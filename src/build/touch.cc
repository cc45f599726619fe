/*
 * Sets a file's time, creating the file only on a not-found error; stamps read before are first
 * declared stale.
 */
#include "build/touch.h"

#include <cstdio>
#include <cstdlib>

#include "build/stamps.h"
#include "driver/run.h"

namespace vanto {

void Touch(Run& run, const std::string& name) {
  FilesMayHaveChanged(run);
  int error = run.os.TouchFile(name);
  std::printf("*** touching : %s\n", name.c_str());
  if (error == 0) return;
  if (run.os.IsNotFoundError(error)) {
    error = run.os.CreateEmptyFile(name);
    if (error == 0) return;
  }
  // Keeps the touching line ahead of the error text.
  std::fflush(stdout);
  std::fprintf(stderr, "make: %s\n", run.os.ErrorText(error).c_str());
  std::exit(1);
}

}  // namespace vanto
