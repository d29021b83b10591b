#include "app/cli.h"

#include <CLI/CLI.hpp>

namespace hotshell::app {

int Main(int argc, char** argv) {
  CLI::App cli{"hotshell - the native shell of a hot-updatable game"};
  cli.require_subcommand(1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = cli.exit(e);
    return rc == 0 ? 0 : 2;
  }
  return 0;
}

}  // namespace hotshell::app
