// The program's entry: one outermost run over the command line.
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  // The build engine recurses once per level of the dependency graph.
  return vanto::RunWithLargeStack([&words] {
    vanto::Process process(vanto::SystemPlatform());
    vanto::Run run(process, nullptr);
    return run.Main(words);
  });
}
