// The program's entry: one outermost run over the command line.
#include <new>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "makefile/diag.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Exhausted memory ends the run like any other fatal error.
  std::set_new_handler([] { vanto::Fatal("no free memory"); });
  const std::vector<std::string> words(argv, argv + argc);
  // The outermost run's tables live until the process ends: releasing them
  // one by one would only slow down the exit.
  static vanto::Process* process = new vanto::Process(vanto::SystemPlatform());
  static vanto::Run* run = new vanto::Run(*process, nullptr);
  // The build engine recurses once per level of the dependency graph.
  // The end goes the one way every end of the process goes.
  vanto::EndProcess(vanto::RunWithLargeStack([&words](vanto::StackBounds stack) {
    process->stack = stack;
    return run->Main(words);
  }));
}
