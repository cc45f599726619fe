#include "makefile/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vanto {

namespace {

void PrintBytes(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void TraceText(int debug_level, const char* label, const char* item, const std::string* text) {
  if (debug_level < 2) return;
  if (text == nullptr) {
    std::printf("@%s - %s = <NULL>\n", label, item);
    return;
  }
  TraceText(debug_level, label, item, std::string_view(*text));
}

void TraceText(int debug_level, const char* label, const char* item, std::string_view text) {
  if (debug_level < 2) return;
  std::printf("@%s - %s = '", label, item);
  PrintBytes(text);
  std::fputs("'\n", stdout);
}

void TraceNumber(int debug_level, const char* label, const char* item, long value) {
  if (debug_level < 2) return;
  std::printf("@%s - %s = %ld\n", label, item, value);
}

void Report(std::string_view message) {
  std::fputs("Make: ", stdout);
  PrintBytes(message);
  std::fputc('\n', stdout);
}

void ReportSystemError(std::string_view text) {
  // What was printed before stands before the error text.
  FlushOutput();
  std::fprintf(stderr, "make: %.*s\n", static_cast<int>(text.size()), text.data());
}

namespace {
EndProcessHook end_process_hook = nullptr;
// The system's error number of the first write to standard output that
// failed, 0 while none has: a failed flush drops what it could not write,
// so a later one may succeed and no longer know the reason.
int output_error = 0;

// Flushes standard output and keeps the reason of a failure; false then.
bool FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0) return true;
  if (output_error == 0) output_error = errno;
  return false;
}
}  // namespace

void FlushOutput() {
  FlushStandardOutput();
  std::fflush(stderr);
}

void SetEndProcessHook(EndProcessHook hook) { end_process_hook = hook; }

void EndProcess(int status) {
  if (end_process_hook != nullptr) end_process_hook(status);
  // Output that could not be written (a full disk, a reader that has gone)
  // is a failure, whatever the run's outcome.
  const bool flushed = FlushStandardOutput();
  if (!flushed || std::ferror(stdout)) {
    const std::string reason = output_error != 0 ? std::strerror(output_error) : "write error";
    std::fprintf(stderr, "make: Can't write standard output (%s)\n", reason.c_str());
    status = 1;
  }
  std::exit(status);
}

void Fatal(std::string_view message) {
  Report(message);
  EndProcess(1);
}

}  // namespace vanto
