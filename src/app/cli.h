#pragma once
// The hotshell command line: the run, metadata, publish, serve and demo commands.
namespace hotshell::app {
int Main(int argc, char** argv);  // exit codes: 0 ok, 1 failure, 2 usage
}
