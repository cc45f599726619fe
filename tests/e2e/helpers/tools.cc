// The small tools that the scenarios start: stand-ins for the POSIX tools on
// systems that have none (Windows), and tools of the tests' own, built on
// every system. One program, built under each tool's name; it does what its
// name says:
//   true, false          end with 0 or 1
//   exitwith N           end with the exit code N (any 32-bit value)
//   touch FILE...        create each file or give it the current time
//   cat [FILE...]        copy the files (or standard input) to standard output
//   cp FROM TO           copy a file
//   printenv [NAME...]   print the values of the variables (all of them
//                        without a name); 1 when one is not set
//   pwd                  print the current directory
//   args WORD...         print each argument on a line of its own, in brackets
//   say WORD...          print the arguments joined by one blank, then a
//                        newline: an echo whose words reach it the same way
//                        from every command processor ("a  b" is one word)
//   prog WORD...         print "prog: " and the words (and " in " and the
//                        current directory when PROG_SHOW_DIR is set); a first
//                        word @FILE has FILE copied to resp.txt in the folder
//                        HOME names; ends with PROG_EXIT, or 0
//   badsh ...            a command processor that fails: ends with 9
//   crash [-d] NAME      write "partial" to the file NAME (-d: make the folder
//                        NAME), then end as an access violation ends a
//                        program: on Windows with the exception code
//                        0xC0000005, elsewhere by the signal SIGSEGV
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ToolName(const char* argv0) {
  std::string name = fs::path(argv0).stem().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

int Fail(const std::string& tool, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", tool.c_str(), what.c_str());
  return 1;
}

int Cat(int argc, char** argv) {
  std::cout << std::flush;
  if (argc < 2) {
    std::cout << std::cin.rdbuf();
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) return Fail("cat", std::string("cannot open ") + argv[i]);
    std::cout << in.rdbuf();
  }
  return 0;
}

int Touch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!fs::exists(argv[i], ec)) {
      std::ofstream create(argv[i], std::ios::binary);
      if (!create) return Fail("touch", std::string("cannot create ") + argv[i]);
    } else {
      fs::last_write_time(argv[i], fs::file_time_type::clock::now(), ec);
      if (ec) return Fail("touch", argv[i] + std::string(": ") + ec.message());
    }
  }
  return 0;
}

int PrintEnv(int argc, char** argv) {
  if (argc < 2) {
    for (char** e = environ; *e != nullptr; ++e) std::printf("%s\n", *e);
    return 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const char* value = std::getenv(argv[i]);
    if (value == nullptr) {
      status = 1;
    } else {
      std::printf("%s\n", value);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const std::string tool = ToolName(argv[0]);
  if (tool == "true") return 0;
  if (tool == "false") return 1;
  if (tool == "exitwith") return argc > 1 ? static_cast<int>(std::strtoll(argv[1], nullptr, 0)) : 0;
  if (tool == "cat") return Cat(argc, argv);
  if (tool == "touch") return Touch(argc, argv);
  if (tool == "printenv") return PrintEnv(argc, argv);
  if (tool == "pwd") {
    std::printf("%s\n", fs::current_path().string().c_str());
    return 0;
  }
  if (tool == "cp") {
    if (argc != 3) return Fail(tool, "needs FROM and TO");
    std::error_code ec;
    fs::copy_file(argv[1], argv[2], fs::copy_options::overwrite_existing, ec);
    return ec ? Fail(tool, ec.message()) : 0;
  }
  if (tool == "badsh") return 9;
  if (tool == "crash") {
    const bool folder = argc == 3 && std::string(argv[1]) == "-d";
    if (argc != (folder ? 3 : 2)) return Fail(tool, "needs [-d] NAME");
    const char* name = argv[argc - 1];
    std::error_code ec;
    if (folder) {
      fs::create_directory(name, ec);
    } else {
      std::ofstream(name, std::ios::binary) << "partial\n";
    }
#ifdef _WIN32
    return static_cast<int>(0xC0000005u);
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    return 1;
#endif
  }
  if (tool == "prog") {
    std::string line = "prog:";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    if (std::getenv("PROG_SHOW_DIR") != nullptr) line += " in " + fs::current_path().string();
    std::printf("%s\n", line.c_str());
    const char* home = std::getenv("HOME");
    if (argc > 1 && argv[1][0] == '@' && home != nullptr) {
      std::error_code ec;
      fs::copy_file(argv[1] + 1, fs::path(home) / "resp.txt", fs::copy_options::overwrite_existing,
                    ec);
      if (ec) return Fail(tool, ec.message());
    }
    const char* exit_code = std::getenv("PROG_EXIT");
    return exit_code != nullptr ? std::atoi(exit_code) : 0;
  }
  if (tool == "args") {
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (tool == "say") {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::printf("%s\n", line.c_str());
    return 0;
  }
  return Fail(tool, "unknown tool");
}
