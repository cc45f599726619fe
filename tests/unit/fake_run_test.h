// The unit tests' fixture over the fake system: one process and one
// outermost run, with helpers that run the whole program and return what
// it printed and, where the run ends the process, how it ended.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "fake_platform.h"
#include "makefile/parser.h"

namespace vanto::test {

// A fake system with one process and one outermost run over it.
class FakeRunTest : public ::testing::Test {
 protected:
  FakeRunTest() : process(os.platform()) {}
  void TearDown() override {
    EXPECT_EQ(os.reads_after_end, 0) << "a file was read again after its end";
  }

  // A fresh outermost run; the tables of the previous one are dropped.
  ::vanto::Run& NewRun() {
    run = std::make_unique<::vanto::Run>(process, nullptr);
    return *run;
  }
  // Runs the whole program over the words ("make" is put in front) and
  // returns what it printed.
  std::string Main(std::vector<std::string> args) {
    args.insert(args.begin(), "make");
    NewRun();
    ::testing::internal::CaptureStdout();
    run->Main(args);
    return ::testing::internal::GetCapturedStdout();
  }

  // What a whole run printed and how it ended.
  struct Outcome {
    std::string out;     // standard output
    std::string err;     // standard error
    int status = 0;      // what Main returned, or the status the process ended with
    bool ended = false;  // the process ended (EndProcess) before Main returned
  };
  // Runs the whole program like Main, with an end of the process caught
  // (see EndStatusOf for what such an end leaves out).
  Outcome RunToEnd(std::vector<std::string> args) {
    args.insert(args.begin(), "make");
    NewRun();
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::optional<int> end = EndStatusOf([&] { outcome.status = run->Main(args); });
    outcome.err = ::testing::internal::GetCapturedStderr();
    outcome.out = ::testing::internal::GetCapturedStdout();
    if (end) {
      outcome.status = *end;
      outcome.ended = true;
    }
    return outcome;
  }

  // A reader of makefiles into the current run.
  ::vanto::Parser Parser() {
    return ::vanto::Parser(run->state, run->macros, process.settings, os, os);
  }

  FakePlatform os;
  Process process;
  std::unique_ptr<::vanto::Run> run;
};

}  // namespace vanto::test
