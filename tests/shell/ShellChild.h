#pragma once

// The program's start-up and status loop run in a child process of the test
// (one process per scenario: an application object with the embedded
// browser is built once per process). The child prints what the parent
// checks, one fact per line on stdout.
namespace ShellChild {
// argv: <test> --scenario <name> [program arguments...]
int run(int argc, char **argv);
} // namespace ShellChild
