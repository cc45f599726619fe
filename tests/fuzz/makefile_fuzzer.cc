// libFuzzer target: reads a whole makefile text into a run's tables over the
// in-memory fake system (no real files are read or written), then expands
// every macro and every command text. A fatal makefile error is an ordinary
// outcome here: EndProcess throws instead of ending the process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "makefile/parser.h"
#include "unit/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vanto::test::FakePlatform os;
  // A file the input may include, and one that includes itself.
  os.AddFile("inc.mak", vanto::test::At(2000, 1, 1, 0, 0, 0),
             "X = from include\ny: x\n\techo $(X)\n");
  os.AddFile("self.mak", vanto::test::At(2000, 1, 1, 0, 0, 0), "include self.mak\n");
  os.env["HOME"] = "/home";
  vanto::Process process(os.platform());
  vanto::Run run(process, nullptr);
  (void)vanto::test::EndStatusOf([&] {
    vanto::Parser parser(run.state, run.macros, process.settings, os, os);
    parser.ParseText(text, 0);
    vanto::NameTables& tables = run.state.tables;
    std::vector<std::string> names;
    for (size_t i = 0; i < tables.file_count(); ++i) {
      const vanto::FileNode* file = tables.FileAt(i);
      names.push_back(file->fname);
      if (file->target == nullptr) continue;
      for (const vanto::Command* command : file->target->cmds)
        (void)run.macros.Expand(command->text);
    }
    for (const std::string& name : names) (void)run.macros.Expand("$(" + name + ")");
    (void)run.macros.Expand(text);
  });
  return 0;
}
