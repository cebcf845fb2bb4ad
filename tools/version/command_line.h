// The command line of a host tool: --version with the project's version,
// and the parse that ends the tool after --help or --version, or with one
// error line for bad options. Header only, for the tools that use CLI11.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>

#include "escape.h"
#include "vibrane_version.h"

namespace vibrane {

// --version prints "TOOL VERSION".
inline void add_version_flag(CLI::App& app, const std::string& tool) {
  app.set_version_flag("--version", tool + " " + VIBRANE_VERSION, "Print the version and exit");
}

// The status to exit with after --help, --version or bad options ("TOOL:
// error: ... (see --help)", status 2), or nothing when the tool goes on.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, const std::string& tool) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The message may echo an argument: control bytes shown as \xNN.
    std::fprintf(stderr, "%s: error: %s (see --help)\n", tool.c_str(), text::escaped(e.what()).c_str());
    return 2;
  }
  return std::nullopt;
}

// Writes a tool's whole output to standard output; false when any of it
// could not be written (a full device, a closed pipe).
inline bool write_stdout(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace vibrane
