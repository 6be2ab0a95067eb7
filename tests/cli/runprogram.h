#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The program under test, as built.
std::string builtProgram();

// s as one word for sh.
std::string shellQuote(const std::string &s);

// The words of a command line, each quoted for sh and joined with spaces.
std::string shellCommand(const std::vector<std::string> &words);

// The command line that starts the built program with args, for sh scripts.
std::string programCommand(const std::vector<std::string> &args);

struct RunSettings {
    // Commands the program runs under, such as strace or setpriv.
    std::vector<std::string> prefix;
    // Variables set, or removed where the value is missing; the rest is inherited.
    std::map<std::string, std::optional<std::string>> env;
    std::string program = builtProgram();
    std::string stdinPath = "/dev/null";
};

struct ProgramRun {
    int status = -1; // the exit status, or 128 + the signal that ended the run
    int signal = 0;  // the signal that ended the run, if one did
    std::string out, err;
    long peakKb = 0; // the peak resident set of the process started
};

// Starts argv (looked up in PATH) without a shell and waits for it, capturing both streams.
ProgramRun runCommand(const std::vector<std::string> &argv, const RunSettings &settings = {});

// Runs settings.prefix, then the program with args.
ProgramRun runProgram(const std::vector<std::string> &args, const RunSettings &settings = {});

// Runs a script with sh -c.
ProgramRun runShell(const std::string &script, const RunSettings &settings = {});

// A copy of a program, and of the program with Qt beside it, in a fresh folder under /tmp
// that every user may enter, so that a run as another user works even where the build
// folder is closed to that user.
class ReachableProgram {
public:
    explicit ReachableProgram(const std::string &program = builtProgram());
    ~ReachableProgram();
    ReachableProgram(const ReachableProgram &) = delete;
    ReachableProgram &operator=(const ReachableProgram &) = delete;

    // Empty when no copy could be made; failure() then says why.
    const std::string &path() const { return path_; }
    const std::string &failure() const { return failure_; }

private:
    std::string dir_, path_, failure_;
};
