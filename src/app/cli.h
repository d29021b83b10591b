#pragma once
// The hotshell command line: run, and the commands that later arrive beside it.
namespace hotshell::app {
int Main(int argc, char** argv);  // exit codes: 0 ok, 1 failure, 2 usage
}
