// The unit tests' fixture over the fake system: one process and one
// outermost run, with helpers that run the whole program and return what
// it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/run.h"
#include "fake_platform.h"
#include "makefile/parser.h"

namespace vanto::test {

// Prints what the program wrote to standard output on standard error when the
// process ends, so that a death test can match the text of a fatal error
// (death tests match standard error only).
inline void DumpCapturedStdoutAtExit() {
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}
inline void ForwardStdoutOnExit() {
  ::testing::internal::CaptureStdout();
  std::atexit(DumpCapturedStdoutAtExit);
}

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

  // A reader of makefiles into the current run.
  ::vanto::Parser Parser() {
    return ::vanto::Parser(run->state, run->macros, process.settings, os, os);
  }

  FakePlatform os;
  Process process;
  std::unique_ptr<::vanto::Run> run;
};

}  // namespace vanto::test
