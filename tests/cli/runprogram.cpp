/*
 * Starts programs for the tests and collects what they leave: exit status, signal, both output
 * streams and peak memory. runProgram and runShell only build an argument list and pass it to
 * runCommand, which forks, runs the program with its streams redirected to temporary files, waits
 * and reads those files back. The quoting functions build command lines for scripts given to sh,
 * and ReachableProgram makes a copy that other users can run.
 */
#include "runprogram.h"

#include "qthandoff.h"
#include "testutil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

std::string builtProgram()
{
    return STRIVANE_BINARY;
}

// Inside single quotes sh treats every character literally except the quote itself, which is
// written by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'. An empty
// string becomes '' and so remains a word.
std::string shellQuote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += '\'';
    return q;
}

std::string shellCommand(const std::vector<std::string> &words)
{
    std::string cmd;
    for (const std::string &w : words) {
        if (!cmd.empty()) cmd += ' ';
        cmd += shellQuote(w);
    }
    return cmd;
}

std::string programCommand(const std::vector<std::string> &args)
{
    std::vector<std::string> words{builtProgram()};
    words.insert(words.end(), args.begin(), args.end());
    return shellCommand(words);
}

// Files instead of pipes let the child write any amount while the parent simply waits. The status
// stays -1 when nothing could be started or waited for.
ProgramRun runCommand(const std::vector<std::string> &argv, const RunSettings &settings)
{
    TempDir dir;
    const std::string outPath = dir.path("out"), errPath = dir.path("err");

    // Everything the child needs is made here: between fork and exec only plain calls are safe.
    std::map<std::string, std::string> vars;
    // Splits at the first '=', so a value may contain more of them: A=b=c gives A and b=c.
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[name, value] : settings.env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto &[name, value] : vars)
        envStrings.push_back(name + "=" + value);
    // These pointers refer into envStrings and words, so both vectors must be complete before the
    // first pointer is taken and stay unchanged until the exec.
    std::vector<char *> envp, args;
    for (std::string &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (std::string &s : words)
        args.push_back(s.data());
    args.push_back(nullptr);

    ProgramRun run;
    // O_CLOEXEC closes these descriptors at the exec, while the copies dup2 makes on 0, 1 and 2 do
    // not carry the flag and stay open.
    const int in = ::open(settings.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A size below 2 means args holds only the closing null pointer, so there is no program to
    // start.
    if (in < 0 || out < 0 || err < 0 || args.size() < 2) {
        run.err = "cannot start " + (argv.empty() ? std::string("nothing") : argv[0]) + ": " +
                  std::strerror(errno);
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stream buffers
        // copied from the parent, and 127 is also what sh reports for a command not found.
        _exit(127);
    }
    for (int fd : {in, out, err})
        ::close(fd);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, whereas getrusage would give the maximum over all
    // children waited for so far.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            run.signal = WTERMSIG(status);
            // The convention of sh: signal 9 gives 137.
            run.status = 128 + run.signal;
        }
        run.peakKb = usage.ru_maxrss;
    }
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

ProgramRun runProgram(const std::vector<std::string> &args, const RunSettings &settings)
{
    std::vector<std::string> argv = settings.prefix;
    argv.push_back(settings.program);
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, settings);
}

// Only env and stdinPath of the settings count here; prefix and program are not used.
ProgramRun runShell(const std::string &script, const RunSettings &settings)
{
    return runCommand({"sh", "-c", script}, settings);
}

// path_ is set as the last step, so an early return leaves it empty with the reason in failure_.
ReachableProgram::ReachableProgram(const std::string &program)
{
    // /tmp itself, not TMPDIR: that may lie inside the closed folder too.
    std::string tmpl = "/tmp/strivane-program-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        failure_ = "cannot make a folder under /tmp: " + std::string(std::strerror(errno));
        return;
    }
    // Stored at once so that the destructor removes the folder even if a later step fails. mkdtemp
    // creates it for the owner alone, hence the chmod that follows.
    dir_ = tmpl;
    if (chmod(dir_.c_str(), 0755) != 0) {
        failure_ = "cannot open " + dir_ + ": " + std::string(std::strerror(errno));
        return;
    }
    // With the program with Qt beside it, which it hands over to.
    const fs::path withQt = fs::path(program).parent_path() / qtProgramName;
    for (const fs::path &file : {fs::path(program), withQt}) {
        // The Qt program is optional and skipped when absent, but a missing main program is
        // reported as a failure by the copy.
        if (file == withQt && !fs::exists(file)) continue;
        const std::string copy = dir_ + "/" + file.filename().string();
        std::error_code ec;
        fs::copy_file(file, copy, ec);
        if (ec || chmod(copy.c_str(), 0755) != 0) {
            failure_ = "cannot copy " + file.string() + " to " + dir_ + ": " +
                       (ec ? ec.message() : std::string(std::strerror(errno)));
            return;
        }
    }
    path_ = dir_ + "/" + fs::path(program).filename().string();
}

ReachableProgram::~ReachableProgram()
{
    // With an error code remove_all reports failures instead of throwing, and an exception leaving
    // a destructor would end the test program.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}
