/*
 * Checks how a command line of more than 128 characters is moved into a response file: the text of
 * that file, the conditions for using one, the search for a free name and the removal afterwards.
 * The first tests call ResponseFileText directly. ResponseTest goes through PrepareResponseFile
 * and CreateResponseFile on a fake system, whose files, written and removed members show what was
 * done. ResponseRunTest runs whole makefiles with Main and compares the output with the programs
 * that were started.
 */
#include "exec/response_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run_test.h"
#include "makefile/words.h"

namespace vanto {
namespace {

using Words = std::vector<std::string>;

// The program's own name is left out. A comma ends a line and stays on it, the end of a word gives
// " +", and a lone ";" closes the text, so "a.obj,b.obj" becomes "a.obj," and "b.obj +". The line
// end comes from the caller and is the one difference between the two results.
TEST(ResponseFileText, Example) {
  EXPECT_EQ(ResponseFileText({"link", "/NOLOGO", "a.obj,b.obj", "out.exe"}, "\n"),
            "/NOLOGO +\na.obj,\nb.obj +\nout.exe +\n;\n");
  EXPECT_EQ(ResponseFileText({"link", "/NOLOGO", "a.obj,b.obj", "out.exe"}, "\r\n"),
            "/NOLOGO +\r\na.obj,\r\nb.obj +\r\nout.exe +\r\n;\r\n");
}

// Without arguments just the ";" is left. A comma at the end of a word leaves an empty piece
// behind it, so "a," gives "a," and then a line holding " +" alone. Quotes do not protect a comma:
// 'a,b' is split inside them.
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
    // The name and its blank count towards the length, so `length` must not be smaller than both
    // together, or the unsigned subtraction wraps. For "link" and 129 that is 5 characters plus
    // 124 of 'x'.
    std::string text = program + " ";
    text += std::string(length - text.size(), 'x');
    return text;
  }
  bool Prepare(const std::string& text, Words* words, std::string* start) {
    *words = SplitWords(text);
    *start = text;
    // With no_execute set the helper stops here by itself, before PrepareResponseFile, and `words`
    // and `start` hold the plain command.
    if (process.settings.no_execute) return false;
    std::string failure;
    ResponseFile file = PrepareResponseFile(os, 0, os.text_line_end, process.response_programs,
                                            text, words, start, &failure);
    EXPECT_EQ(failure, "");
    // A ResponseFile that goes out of scope removes its file, so without this call the contents
    // would be gone on return.
    file.Keep();  // for the test to look at
    return !file.name().empty();
  }
};

TEST_F(ResponseTest, OnlyCommandsLongerThanTheThreshold) {
  Words words;
  std::string start;
  EXPECT_FALSE(Prepare(CommandOf("link", 128), &words, &start));
  EXPECT_EQ(start, CommandOf("link", 128));
  EXPECT_FALSE(os.FileExists(kResponseFileName));

  // One character past the threshold. Both forms of the command change together, the words and the
  // text to start, and the program's name stays in front of the "@" word.
  const std::string long_command = CommandOf("link", 129);
  EXPECT_TRUE(Prepare(long_command, &words, &start));
  EXPECT_EQ(words, (Words{"link", "@VANTO.$$$"}));
  EXPECT_EQ(start, "link @VANTO.$$$");
  ASSERT_TRUE(os.FileExists("VANTO.$$$"));
  EXPECT_EQ(os.files["VANTO.$$$"].contents, std::string(124, 'x') + " +\n;\n");
}

// Length alone is not enough: the first word must equal a listed name, letter case included, so
// "LINK" does not match "link".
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
  // A list that is set but empty and a list that was not set at all behave alike here.
  process.response_programs = Words{};
  EXPECT_FALSE(Prepare(CommandOf("link", 300), &words, &start));
  process.response_programs.reset();
  EXPECT_FALSE(Prepare(CommandOf("link", 300), &words, &start));
  EXPECT_TRUE(os.written.empty());
}

// The first name has no number; the last one, index kResponseFileAlternatives, is 999, which makes
// 1000 names to try.
TEST(ResponseFileName, AlternativesKeepTheShape) {
  EXPECT_EQ(ResponseFileName(0), "VANTO.$$$");
  EXPECT_EQ(ResponseFileName(1), "VANTO1.$$$");
  EXPECT_EQ(ResponseFileName(kResponseFileAlternatives), "VANTO999.$$$");
}

// A name that is taken, by a file or a folder, is left alone: the next free
// name serves, -d says which, and only the file created is removed.
TEST_F(ResponseTest, ATakenNameIsLeftAloneAndTheNextFreeOneServes) {
  os.AddFile("VANTO.$$$", os.now, "someone else's");
  os.directories.insert("VANTO1.$$$");
  ::testing::internal::CaptureStdout();
  std::string failure;
  {
    // Names 0 and 1 are taken, so the search ends at index 2. Debug level 1 prints the message;
    // the second call passes 0 and stays silent, which is why one line is captured below.
    ResponseFile file = CreateResponseFile(os, 1, "text", &failure);
    EXPECT_EQ(file.name(), "VANTO2.$$$");
    EXPECT_EQ(os.files["VANTO2.$$$"].contents, "text");
    // Two at once get a file each.
    ResponseFile second = CreateResponseFile(os, 0, "other", &failure);
    EXPECT_EQ(second.name(), "VANTO3.$$$");
    second.Remove();
    EXPECT_FALSE(os.FileExists("VANTO3.$$$"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "*** Response file VANTO2.$$$ (VANTO.$$$ is taken)\n");
  EXPECT_FALSE(os.FileExists("VANTO2.$$$"));
  EXPECT_EQ(os.files["VANTO.$$$"].contents, "someone else's");
  // The second file was removed by hand and the first by its destructor at the end of the block.
  // Its own destructor does not remove the second file again, or a third entry would appear.
  EXPECT_EQ(os.removed, (Words{"VANTO3.$$$", "VANTO2.$$$"}));
  EXPECT_EQ(failure, "");
}

TEST_F(ResponseTest, AFileThatCannotBeCreatedIsReportedWithTheReason) {
  std::string failure;
  // Error 13 does not mean that the name is taken, so no other name is tried and the message keeps
  // the first one. With all names taken, the message gives the last name tried and error 17.
  os.write_error = 13;
  EXPECT_FALSE(CreateResponseFile(os, 0, "text", &failure));
  EXPECT_EQ(failure, "Can't create response file VANTO.$$$ (error 13)");
  os.write_error = 0;
  for (int n = 0; n <= kResponseFileAlternatives; ++n) os.AddFile(ResponseFileName(n), os.now);
  EXPECT_FALSE(CreateResponseFile(os, 0, "text", &failure));
  EXPECT_EQ(failure, "Can't create response file VANTO999.$$$ (error 17)");
}

class ResponseRunTest : public test::FakeRunTest {};

// A response file that cannot be written fails its command: -k goes on with
// the other targets, '-' with the next command.
TEST_F(ResponseRunTest, AFileThatCannotBeWrittenFailsItsCommand) {
  const std::string args(200, 'x');
  os.SetMakefile(".RESPONSE:\n\tlink\nall: one two\none:\n\tlink " + args +
                 "\n\tnever\ntwo:\n\t-link " + args + "\n\tnext\n");
  os.AddProgram("link");
  os.AddProgram("next");
  // The 200 characters of `args` put the link commands over the threshold. Whatever the system's
  // number, here 28, the command fails with code 1, and link is not started.
  os.write_error = 28;
  const std::string out = Main({"-r", "-k"});
  EXPECT_EQ(out, "link " + args + "\nMake: Can't create response file VANTO.$$$ (error 28)\n" +
                     "Make: \n\n*** Error code 1 (target aborted)\n\n" + "link " + args +
                     "\nMake: Can't create response file VANTO.$$$ (error 28)\n" +
                     "Make: \n\n*** Error code 1\n\n" +
                     "Make: Target all not remade because of errors\n");
  EXPECT_TRUE(os.started.empty());
}

TEST_F(ResponseRunTest, LongLinkCommandGoesThroughTheFile) {
  const std::string objs = "a.obj,b.obj " + std::string(140, 'o') + ".obj";
  os.SetMakefile(".RESPONSE:\n\t$(LINKER) other\nout.exe:\n\tlink /NOLOGO " + objs + "\n");
  os.AddProgram("link");
  os.Script("link", 0);
  const std::string out = Main({"-r", "LINKER=link"});
  // The list is expanded like other makefile text: $(LINKER) takes its value from the command line
  // of Main.
  ASSERT_TRUE(process.response_programs.has_value());
  EXPECT_EQ(*process.response_programs, (Words{"link", "other"}));
  EXPECT_EQ(out, "link /NOLOGO " + objs + "\n");  // the echo shows it whole
  // The list is matched against the name as typed, while the command started carries the full path
  // the lookup found.
  EXPECT_EQ(os.CommandLines(), (Words{"/bin/link @VANTO.$$$"}));
  EXPECT_EQ(os.written, (Words{"VANTO.$$$"}));
  EXPECT_EQ(os.removed, (Words{"VANTO.$$$"}));
  EXPECT_FALSE(os.FileExists("VANTO.$$$"));
}

TEST_F(ResponseRunTest, ACommandGetsTheNameThatWasFree) {
  os.SetMakefile(".RESPONSE:\n\tlink\nout.exe:\n\tlink " + std::string(200, 'x') + "\n");
  os.AddProgram("link");
  // A file left by someone else keeps its contents, and the command line must carry the name that
  // was really created, not the usual one.
  os.AddFile("VANTO.$$$", os.now, "left over");
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Words{"/bin/link @VANTO1.$$$"}));
  EXPECT_EQ(os.removed, (Words{"VANTO1.$$$"}));
  EXPECT_EQ(os.files["VANTO.$$$"].contents, "left over");
}

TEST_F(ResponseRunTest, EmptyResponseLineListsNoProgram) {
  os.SetMakefile(".RESPONSE:\n\t@\nout.exe:\n\tlink " + std::string(200, 'x') + "\n");
  os.AddProgram("link");
  Main({"-r"});
  // A line with nothing but "@" still sets the list, to an empty one, so the long command is
  // started without a file.
  ASSERT_TRUE(process.response_programs.has_value());
  EXPECT_TRUE(process.response_programs->empty());
  EXPECT_TRUE(os.written.empty());
}

}  // namespace
}  // namespace vanto
