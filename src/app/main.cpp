/*
 * Passes the command line to app::Main and returns its result as exit status.
 */
#include "app/cli.h"

int main(int argc, char** argv) { return hotshell::app::Main(argc, argv); }
