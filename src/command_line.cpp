/*
 * Turns the arguments into one CommandLine in a single pass from left to right, and holds the help
 * text. Each argument is taken as a folder, an option or a mistake, and the first mistake ends the
 * pass with a result that carries its message and no folders. A job count goes through
 * value_of_jobs, which finds the number's text, and then job_count, which checks it. Folder names
 * are passed on unchecked.
 */
#include "command_line.h"

#include <charconv>
#include <optional>

#include "platform/path.h"

namespace {

std::optional<unsigned> job_count(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // For an unsigned, from_chars refuses a sign, a leading blank and empty text, and reports
  // overflow. It stops quietly at the first non-digit, so comparing `end` is what refuses "8x". 0
  // and 256 pass, 257 does not.
  if (error != std::errc{} || end != text.data() + text.size() || count > kMostJobs) {
    return std::nullopt;
  }
  return count;
}

// What follows the option's name in a --jobs option ("--jobs", "--jobs=N", "-j", "-jN"): empty
// where the number is the next argument (or, after '=', was left out); nothing for another
// argument.
std::optional<std::string_view> value_of_jobs(std::string_view argument) {
  for (const std::string_view name : {std::string_view("--jobs="), std::string_view("-j")}) {
    if (argument.substr(0, name.size()) == name) return argument.substr(name.size());
  }
  // "-j" does not match this spelling, whose second character is '-'.
  if (argument == "--jobs") return std::string_view();
  return std::nullopt;
}

CommandLine usage_error(std::string message) {
  // The values follow the order of CommandLine's fields, so reordering those means changing this
  // line.
  return {CommandLine::Action::kUsageError, 1, std::move(message), false, {}};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string_view>& arguments) {
  CommandLine command_line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // An empty argument is a folder only after "--"; before it, it falls through to the usage
    // error, as does a lone "-".
    if (options_ended || (argument.substr(0, 1) != "-" && !argument.empty())) {
      command_line.folders.emplace_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (const auto jobs_value = value_of_jobs(argument)) {
      // "--jobs N" and "-j N" take the next argument; "--jobs=N" and "-jN" carry it.
      const bool value_follows = jobs_value->empty() && argument.find('=') == std::string::npos;
      if (value_follows && i + 1 == arguments.size()) {
        return usage_error(std::string(argument) + " needs a number");
      }
      // Stepping `i` keeps the number from being read again as a folder. "--jobs=" leaves an empty
      // value here, which job_count refuses.
      const std::string_view value = value_follows ? arguments[++i] : *jobs_value;
      const auto jobs = job_count(value);
      if (!jobs) {
        return usage_error("--jobs takes a whole number from 0 to " + std::to_string(kMostJobs) +
                           ", not '" + shown_in_a_line(value) + "'");
      }
      command_line.jobs = *jobs;
    } else if (argument == "--keep-depth") {
      command_line.keep_depth = true;
    } else if (argument == "--help" || argument == "-h") {
      // Parsing goes on, so a later mistake still wins over the help, and of --help and --version
      // the last one counts.
      command_line.action = CommandLine::Action::kHelp;
    } else if (argument == "--version") {
      command_line.action = CommandLine::Action::kVersion;
    } else {
      return usage_error("unexpected argument '" + shown_in_a_line(argument) + "'");
    }
  }
  return command_line;
}

std::string usage_text() {
  return "Usage: planesplit [-j N | --jobs N] [--keep-depth] [--] [FOLDER...]\n"
         "       planesplit --help | --version\n"
         "\n"
         "Lists each FOLDER in turn (the current folder when none is named) into its\n"
         "images.txt and, for every JPEG and TIFF it names (.jpg, .tif, .JPG, .TIF),\n"
         "writes the red, green and blue planes beside it as R_<name>, G_<name> and\n"
         "B_<name>. With folders named, announcements and messages show each image's\n"
         "name after its folder's.\n"
         "\n"
         "  -j N, --jobs N, --jobs=N\n"
         "                    split up to N images at once (0: one per usable processor;\n"
         "                    default 1)\n"
         "      --keep-depth  write the planes of a 16-bit (or 32-bit floating-point RGB)\n"
         "                    TIFF at its own depth (JPEG planes stay 8-bit)\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "      --            end of the options: every later argument is a folder\n"
         "\n"
         "Exit status: 0 when every image was split, 1 when a folder could not be listed\n"
         "or an image could not be split, 2 for a usage error (an argument that is no\n"
         "folder among them), which touches no folder.\n";
}
