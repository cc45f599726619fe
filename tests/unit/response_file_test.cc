#include "exec/response_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "makefile/words.h"

namespace vanto {
namespace {

using Words = std::vector<std::string>;

TEST(ResponseFileText, Example) {
  EXPECT_EQ(ResponseFileText({"link", "/NOLOGO", "a.obj,b.obj", "out.exe"}, "\n"),
            "/NOLOGO +\na.obj,\nb.obj +\nout.exe +\n;\n");
  EXPECT_EQ(ResponseFileText({"link", "/NOLOGO", "a.obj,b.obj", "out.exe"}, "\r\n"),
            "/NOLOGO +\r\na.obj,\r\nb.obj +\r\nout.exe +\r\n;\r\n");
}

TEST(ResponseFileText, EdgeWords) {
  EXPECT_EQ(ResponseFileText({"link"}, "\n"), ";\n");
  EXPECT_EQ(ResponseFileText({"link", "a,"}, "\n"), "a,\n +\n;\n");
  EXPECT_EQ(ResponseFileText({"link", ",,x"}, "\n"), ",\n,\nx +\n;\n");
  EXPECT_EQ(ResponseFileText({"link", "'a,b'"}, "\n"), "'a,\nb' +\n;\n");
}

class ResponseTest : public test::FakeRunTest {
 protected:
  ResponseTest() {
    NewRun();
    process.response_programs = Words{"link", "lib"};
  }
  // A command of exactly `length` characters for the program.
  static std::string CommandOf(const std::string& program, size_t length) {
    std::string text = program + " ";
    text += std::string(length - text.size(), 'x');
    return text;
  }
  bool Prepare(const std::string& text, Words* words, std::string* start) {
    *words = SplitWords(text);
    *start = text;
    return !process.settings.no_execute &&
           PrepareResponseFile(os, os.text_line_end, process.response_programs, text, words, start);
  }
};

TEST_F(ResponseTest, OnlyCommandsLongerThanTheThreshold) {
  Words words;
  std::string start;
  EXPECT_FALSE(Prepare(CommandOf("link", 128), &words, &start));
  EXPECT_EQ(start, CommandOf("link", 128));
  EXPECT_FALSE(os.FileExists(kResponseFileName));

  const std::string long_command = CommandOf("link", 129);
  EXPECT_TRUE(Prepare(long_command, &words, &start));
  EXPECT_EQ(words, (Words{"link", "@VANTO.$$$"}));
  EXPECT_EQ(start, "link @VANTO.$$$");
  ASSERT_TRUE(os.FileExists("VANTO.$$$"));
  EXPECT_EQ(os.files["VANTO.$$$"].contents, std::string(124, 'x') + " +\n;\n");
}

TEST_F(ResponseTest, OnlyListedProgramsByExactName) {
  Words words;
  std::string start;
  EXPECT_FALSE(Prepare(CommandOf("cc", 300), &words, &start));
  EXPECT_FALSE(Prepare(CommandOf("LINK", 300), &words, &start));
  EXPECT_TRUE(Prepare(CommandOf("lib", 300), &words, &start));
}

TEST_F(ResponseTest, NeverUnderNoExecuteOrWithoutAList) {
  Words words;
  std::string start;
  process.settings.no_execute = true;
  EXPECT_FALSE(Prepare(CommandOf("link", 300), &words, &start));
  process.settings.no_execute = false;
  process.response_programs = Words{};
  EXPECT_FALSE(Prepare(CommandOf("link", 300), &words, &start));
  process.response_programs.reset();
  EXPECT_FALSE(Prepare(CommandOf("link", 300), &words, &start));
  EXPECT_TRUE(os.written.empty());
}

class ResponseRunTest : public test::FakeRunTest {};

TEST_F(ResponseRunTest, LongLinkCommandGoesThroughTheFile) {
  const std::string objs = "a.obj,b.obj " + std::string(140, 'o') + ".obj";
  os.SetMakefile(".RESPONSE:\n\t$(LINKER) other\nout.exe:\n\tlink /NOLOGO " + objs + "\n");
  os.AddProgram("link");
  os.Script("link", 0);
  const std::string out = Main({"-r", "LINKER=link"});
  ASSERT_TRUE(process.response_programs.has_value());
  EXPECT_EQ(*process.response_programs, (Words{"link", "other"}));
  EXPECT_EQ(out, "link /NOLOGO " + objs + "\n");  // the echo shows it whole
  EXPECT_EQ(os.CommandLines(), (Words{"/bin/link @VANTO.$$$"}));
  EXPECT_EQ(os.written, (Words{"VANTO.$$$"}));
  EXPECT_EQ(os.removed, (Words{"VANTO.$$$"}));
  EXPECT_FALSE(os.FileExists("VANTO.$$$"));
}

TEST_F(ResponseRunTest, EmptyResponseLineListsNoProgram) {
  os.SetMakefile(".RESPONSE:\n\t@\nout.exe:\n\tlink " + std::string(200, 'x') + "\n");
  os.AddProgram("link");
  Main({"-r"});
  ASSERT_TRUE(process.response_programs.has_value());
  EXPECT_TRUE(process.response_programs->empty());
  EXPECT_TRUE(os.written.empty());
}

}  // namespace
}  // namespace vanto
