#include "command_line.h"

CommandLine parse_command_line(const std::vector<std::string_view>& arguments) {
  CommandLine command_line;
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      command_line.action = CommandLine::Action::kHelp;
    } else if (argument == "--version") {
      command_line.action = CommandLine::Action::kVersion;
    } else {
      // Any other argument, an image name included, must not set off a run over the folder.
      return {CommandLine::Action::kUsageError,
              "unexpected argument '" + std::string(argument) + "'"};
    }
  }
  return command_line;
}

std::string usage_text() {
  return "Usage: planesplit [--help] [--version]\n"
         "\n"
         "Lists the current folder into images.txt and, for every JPEG and TIFF it names\n"
         "(.jpg, .tif, .JPG, .TIF), writes the red, green and blue planes beside it as\n"
         "R_<name>, G_<name> and B_<name>.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Exit status: 0 when every image was split, 1 when the folder could not be listed\n"
         "or an image could not be split, 2 for a usage error.\n";
}
