// The conventions of the system's command processor and text files, as
// plain values filled once per platform.
#pragma once

#include <cstddef>
#include <string>

namespace vanto {

struct ShellConventions {
  // The command processor used when COMSPEC is not set (empty: none), and
  // the switch that hands it a command.
  std::string default_command_processor;
  std::string shell_switch;
  // Characters that only the command processor can make sense of.
  std::string special_characters;
  // A word is quoted for the command processor by putting it between two
  // `quote` characters, with each quote inside written as `quote_inside`;
  // an empty `quote` passes words on as they are.
  std::string quote;
  std::string quote_inside;
  // The characters that quote a word for the command processor: what they
  // enclose is one word, and they are removed from it.
  std::string quoting_characters;
  // Whether a single '&' ends one command and starts the next, as '&&'
  // and ';' do (otherwise it sends a command to the background).
  bool ampersand_separates_commands = false;
  // The line end written to text files ("\n" or "\r\n").
  std::string text_line_end;
  // "Linux", "Windows", ...: the system the program runs on.
  std::string system_name;
  // The pause after a command that the command processor ran, in
  // milliseconds, when no -u option sets it.
  int shell_pause_ms = 0;
  // The characters that separate the folders of a path.
  std::string path_separators = "/";
  // Whether file names may begin with a drive letter and a colon (c:x.obj).
  // Without drive letters, a colon after a word's first character is a
  // drive prefix only when a path separator follows it (c:/out, c:\out).
  bool drive_letters = false;
  // The longest command line the system starts, in characters (0: no limit).
  size_t max_command_line = 0;
};

}  // namespace vanto
