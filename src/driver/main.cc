// The program's entry: one outermost run over the command line.
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  // The build engine recurses once per level of the dependency graph.
  // The outermost run's tables live until the process ends: releasing them
  // one by one would only slow down the exit.
  static vanto::Process* process = new vanto::Process(vanto::SystemPlatform());
  static vanto::Run* run = new vanto::Run(*process, nullptr);
  return vanto::RunWithLargeStack([&words] { return run->Main(words); });
}
