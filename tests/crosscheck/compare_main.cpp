// Compares the host's crosscheck records with the Cortex-M4's and prints the
// first difference, or a one-line summary of what was compared.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "record_compare.h"

int main(int argc, char** argv) {
  CLI::App app{"Compares Orvolib crosscheck records of the host and the Cortex-M4 build"};
  std::string host_path;
  std::string target_path;
  app.add_option("host", host_path, "records written by the host runner")->required()->check(CLI::ExistingFile);
  app.add_option("target", target_path, "records written by the Cortex-M4 image")->required()->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  crosscheck::record_set sides[2];
  const std::string paths[2] = {host_path, target_path};
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(paths[i]);
    if (!in) {
      std::cerr << "crosscheck: cannot open " << paths[i] << "\n";
      return 1;
    }
    const std::string error = crosscheck::parse_records(in, paths[i], sides[i]);
    if (!error.empty()) {
      std::cerr << "crosscheck: " << error << "\n";
      return 1;
    }
  }

  const crosscheck::comparison c = crosscheck::compare_records(sides[0], sides[1]);
  if (!c.equal) {
    std::cerr << "crosscheck: MISMATCH in " << c.mismatch << "\n";
    return 1;
  }
  std::cout << crosscheck::summary_line(c) << "\n";
  return 0;
}
