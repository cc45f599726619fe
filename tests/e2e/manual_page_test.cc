// The manual page against the program: every option letter the program
// accepts is documented in the page's option list and every letter listed
// there is accepted; the page names the version the program prints; and it
// renders without a single warning.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_folder.h"
#include "run_program.h"

namespace {

struct Output {
  std::string text;  // standard output and standard error together
  int status = -1;
};

// Runs a shell command line (a tool of the system, never the program under
// test) and collects what it prints.
Output RunShell(const std::string& command) {
  Output out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, got);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Quote(const std::string& word) { return "'" + word + "'"; }

// Runs the program in a folder of its own with a clean environment.
Output RunVanto(const std::string& dir, const std::vector<std::string>& args) {
  vanto_e2e::Launch launch;
  launch.cwd = dir;
  launch.args = args;
  launch.env = vanto_e2e::BaseEnvironment(dir);
  const vanto_e2e::RunResult r = vanto_e2e::RunProgram(launch);
  return {r.out + r.err, r.status};
}

std::string ReadPage() {
  std::ifstream in(VANTO_MANUAL_PAGE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The letters of the items of the page's OPTIONS section: the tag line
// after each .TP that begins with a bold \-letter.
std::set<char> DocumentedOptions(const std::string& page) {
  std::set<char> letters;
  std::istringstream in(page);
  std::string line;
  bool in_options = false;
  bool after_tp = false;
  const std::regex tag(R"(^\.(B|BI|BR) \\-([A-Za-z0-9])\b.*)");
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    std::smatch m;
    if (in_options && after_tp && std::regex_match(line, m, tag)) letters.insert(m[2].str()[0]);
    after_tp = line == ".TP";
  }
  return letters;
}

class ManualPage : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("empty.mak", ""); }
  vanto_e2e::CaseFolder folder_;
  const std::string dir_ = folder_.path().string();
};

TEST_F(ManualPage, DocumentsExactlyTheOptionsTheProgramAccepts) {
  // A letter the program does not know shows the usage text; every other
  // letter is an option. The letter comes first, so that -f takes the next
  // word as its makefile and does not show the usage for a missing name.
  std::set<char> accepted;
  const std::string candidates = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (char letter : candidates) {
    const Output out = RunVanto(dir_, {std::string("-") + letter, "-f", "empty.mak", "-r"});
    if (out.text.find("Usage : VANTO") == std::string::npos) accepted.insert(letter);
  }
  ASSERT_TRUE(accepted.count('f') && accepted.count('n')) << "the probe of the options failed";

  const std::set<char> documented = DocumentedOptions(ReadPage());
  for (char letter : accepted) {
    EXPECT_TRUE(documented.count(letter)) << "option -" << letter << " is not in the manual page";
  }
  for (char letter : documented) {
    EXPECT_TRUE(accepted.count(letter))
        << "the manual page lists -" << letter << ", which the program refuses";
  }
}

TEST_F(ManualPage, NamesTheVersionTheProgramPrints) {
  const Output version = RunVanto(dir_, {"-V", "-f", "empty.mak"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(version.text, m, std::regex(R"(VANTO (\S+))"))) << version.text;
  std::istringstream page(ReadPage());
  std::string title;
  while (std::getline(page, title) && title.rfind(".TH ", 0) != 0) {
  }
  EXPECT_NE(title.find("\"VANTO " + m[1].str() + "\""), std::string::npos)
      << "title line: " << title << "\nprogram: " << version.text;
}

TEST_F(ManualPage, RendersWithoutWarnings) {
  if (RunShell("command -v groff").status != 0) GTEST_SKIP() << "groff is not installed";
  const Output out = RunShell("groff -man -ww -z " + Quote(VANTO_MANUAL_PAGE));
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "") << "groff warns";
}

}  // namespace
