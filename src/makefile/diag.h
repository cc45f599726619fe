// Diagnostics shared by every part of the program: the trace printers gated
// by the debug level, the error reporter, and the one way the process ends.
// The program's own output goes to standard output, interleaved with the
// echo of commands; only system error texts go to standard error.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

// Prints "@label - item = 'text'" (or "= <NULL>" for no text) from level 2 on.
void TraceText(int debug_level, const char* label, const char* item, const std::string* text);
void TraceText(int debug_level, const char* label, const char* item, std::string_view text);
// Prints "@label - item = value" from level 2 on.
void TraceNumber(int debug_level, const char* label, const char* item, long value);

// Prints "Make: message" and returns: the report of a failed command.
void Report(std::string_view message);
// Prints "make: text" on standard error: the system's text for a failure.
void ReportSystemError(std::string_view text);

// Flushes standard output and standard error, before a child process
// writes to them and at the end of a run. Why standard output could not be
// written is kept for the end of the process, which reports it.
void FlushOutput();

// Ends the process with the status; every exit goes through here.
[[noreturn]] void EndProcess(int status);

// For the fuzzer and the unit tests, which must live through the end of a
// run: a function that EndProcess calls instead of ending the process. It
// must not return (it throws); null, the default, restores the exit. The
// program never sets it.
using EndProcessHook = void (*)(int status);
void SetEndProcessHook(EndProcessHook hook);
// Prints "Make: message" and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace vanto
