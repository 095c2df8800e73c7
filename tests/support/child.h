// Runs code in a child process and collects what it printed and how it
// ended, for the failure paths that end the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    std::string out;      // everything written to standard output
    int exit_status;      // exit status, or -1 when ended by a signal
    int signal;           // the ending signal, or 0
    std::string err = ""; // everything written to standard error, which is
                          // also passed on to the test's own, for its log
};

// Runs a program with arguments (argv[0] looked up in PATH when it holds no
// slash), standard input from `input`, in `directory` (the current one when
// empty), and collects its two outputs and status.
ChildResult run_program(const std::vector<std::string>& argv, const std::string& input = "",
                        const std::string& directory = "");

// Built on fork: POSIX only.
#ifndef _WIN32
// Runs `body` in a forked child with its outputs captured and standard
// input from `input`; a body that returns exits with status 0.
ChildResult run_in_child(const std::function<void()>& body, const std::string& input = "");

// As run_program, with `prepare` called in the child just before the exec:
// resource limits, signal dispositions and the like.
ChildResult run_program_prepared(const std::vector<std::string>& argv, const std::string& input,
                                 const std::string& directory,
                                 const std::function<void()>& prepare);

// In a forked child: becomes the program, argv[0] looked up in PATH when it
// holds no slash; exits with status 127 where it cannot start.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// The command that starts `argv`: argv itself, or, where the tests run under
// an emulator of the machine they were built for (TARVEN_TEST_EMULATOR, from
// CMAKE_CROSSCOMPILING_EMULATOR), with the emulator's words before its first
// word that is a program built for that machine: the program itself, or the
// one that a program of the build machine (timeout, strace, a shell with
// "$0" "$@") is to start. exec_program and everything built on it start
// programs so.
std::vector<std::string> command_of(const std::vector<std::string>& argv);
// True where the tests run under such an emulator.
bool under_emulator();
#endif

// The packer under test: TARVEN_BINARY, or the copy that the environment
// variable TARVEN_TEST_BINARY names, for a run as a user who cannot reach
// the build.
std::string tarven_binary();
