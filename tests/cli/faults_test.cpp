// Real faults around the batch binary: a full disk, injected read and sync
// errors, an ordinary user's rights, links and special files. On every failure
// the old output must stay byte for byte, and no temporary file may remain.
#include "runprogram.h"
#include "version.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string notOpen = "Konnte folgende Datei nicht öffnen: ";
const std::string notCreate = "Konnte folgende Datei nicht erstellen: ";
const std::string notRead = "Konnte folgende Datei nicht lesen: ";
const std::string notWrite = "Konnte folgende Datei nicht schreiben: ";

bool works(const std::vector<std::string> &argv, const RunSettings &settings = {})
{
    return runCommand(argv, settings).status == 0;
}

// The batch command sorting in to out by criterion 2 from the origin, for sh scripts.
std::string batch(const std::string &in, const std::string &out)
{
    return programCommand({in, out, "2", "0", "0", "0"});
}

// Runs program under a prefix (strace, setpriv, a umask).
RunSettings under(const std::vector<std::string> &prefix,
                  const std::string &program = builtProgram())
{
    RunSettings settings;
    settings.prefix = prefix;
    settings.program = program;
    return settings;
}

ProgramRun runBatch(RunSettings settings, const std::string &in, const std::string &out)
{
    settings.env["LC_ALL"] = "C";
    return runProgram({in, out, "2", "0", "0", "0"}, settings);
}

// LeakSanitizer cannot work under ptrace, nor without a thread of its own.
std::string withoutLeakCheck()
{
    const char *options = std::getenv("ASAN_OPTIONS");
    return (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0";
}

const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// setpriv starts its command still holding root's capabilities; a shell starts it as nobody.
const std::vector<std::string> nobodyStarts =
    asNobody + std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$@\""};

// Why the user nobody cannot start the program's copy, or nothing when it can.
std::string whyNobodyCannotStart(const ReachableProgram &program)
{
    if (program.path().empty()) return program.failure();
    const ProgramRun run = runProgram({"--version"}, under(nobodyStarts, program.path()));
    if (run.status == 0) return "";
    return "the user nobody cannot start " + program.path() + " (status " +
           std::to_string(run.status) + "): " + run.err;
}

std::set<std::string> listing(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename());
    return names;
}

std::string line(int x)
{
    return lf({"  0", "LINE", " 10", std::to_string(x), " 20", "0"});
}
const std::string head = lf({"  0", "SECTION", "  2", "ENTITIES"});
const std::string tail = lf({"  0", "ENDSEC", "  0", "EOF"});
const std::string small = head + line(9) + line(1) + tail;
const std::string smallSorted =
    crlf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "1",      " 20", "0",
          "  0", "LINE",    " 10", "9",        " 20", "0",    "  0", "ENDSEC", "  0", "EOF"});

// A drawing of about size bytes: many LINEs, so that it is read in several chunks.
std::string drawing(std::size_t size)
{
    std::string s = head;
    for (int i = 0; s.size() < size; ++i)
        s += line(i % 1000);
    return s + tail;
}

std::string modeOf(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "missing";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04o %u:%u", st.st_mode & 07777, st.st_uid, st.st_gid);
    return buf;
}

} // namespace

// A 1 MB tmpfs in a private mount namespace fills up while the copy is written.
TEST(Faults, FullDisk)
{
    TempDir dir;
    const std::string disk = dir.path("disk");
    fs::create_directory(disk);
    if (!works({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m none " + shellQuote(disk)}))
        GTEST_SKIP()
            << "cannot mount a tmpfs in a private mount namespace (needs root and unshare)";
    writeFile(dir.path("big.dxf"), drawing(3u << 20));
    writeFile(dir.path("small.dxf"), small);
    writeFile(dir.path("old"), "old output\r\n");

    struct Case {
        const char *name;
        std::string input;
        bool oldOutput;
        int status;
        std::string err, after;
        std::set<std::string> left;
    } cases[] = {
        {"fits", "small.dxf", true, 0, "", smallSorted, {"out.dxf"}},
        {"full, old output",
         "big.dxf",
         true,
         1,
         notWrite + disk + "/out.dxf\n",
         "old output\r\n",
         {"out.dxf"}},
        {"full, no output", "big.dxf", false, 1, notWrite + disk + "/out.dxf\n", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tmpfs lives only in the namespace: what is left on it is copied out.
        const std::string script = "mount -t tmpfs -o size=1m none " + shellQuote(disk) + " && " +
                                   (c.oldOutput ? "cp " + shellQuote(dir.path("old")) + " " +
                                                      shellQuote(disk + "/out.dxf") + " && "
                                                : std::string()) +
                                   "{ LC_ALL=C " + batch(dir.path(c.input), disk + "/out.dxf") +
                                   " 2>" + shellQuote(dir.path("err")) + "; echo $? >" +
                                   shellQuote(dir.path("status")) + "; } && ls -A " +
                                   shellQuote(disk) + " >" + shellQuote(dir.path("left")) +
                                   " && { cat " + shellQuote(disk + "/out.dxf") + " >" +
                                   shellQuote(dir.path("after")) + " 2>/dev/null || true; }";
        ASSERT_EQ(runCommand({"unshare", "-m", "sh", "-c", script}).status, 0);
        EXPECT_EQ(readFile(dir.path("status")), std::to_string(c.status) + "\n");
        EXPECT_EQ(readFile(dir.path("err")), c.err);
        EXPECT_EQ(readFile(dir.path("after")), c.after);
        std::string left;
        for (const std::string &name : c.left)
            left += name + "\n";
        EXPECT_EQ(readFile(dir.path("left")), left);
    }
}

// Errors injected with strace: a read fails at the start, in the middle and at
// the end of the first pass, and at the start and the end of the second; the
// sync and the rename of the copy fail too.
TEST(Faults, InjectedErrors)
{
    const std::vector<std::string> strace = {"strace", "-f", "-qq"};
    RunSettings traced;
    traced.env["ASAN_OPTIONS"] = withoutLeakCheck();
    if (!works(strace + std::vector<std::string>{"-o", "/dev/null", "true"}, traced))
        GTEST_SKIP() << "strace is missing or may not trace";
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, drawing(3u << 20));

    // How many reads of the input one run makes: read() in the first pass,
    // pread() for what lies between the entities in the second.
    RunSettings counted = traced;
    counted.prefix = strace + std::vector<std::string>{"-o", dir.path("trace"),   "-P", in,
                                                       "-e", "trace=read,pread64"};
    ASSERT_EQ(runBatch(counted, in, out).status, 0);
    const std::string trace = readFile(dir.path("trace"));
    auto count = [&](const std::string &call) {
        int n = 0;
        for (std::size_t at = 0; (at = trace.find(" " + call + "(", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    const int reads = count("read"), preads = count("pread64");
    ASSERT_GE(reads, 3) << trace;
    ASSERT_GE(preads, 2) << trace;

    auto readError = [&](int when) {
        return std::vector<std::string>{"-P", in, "-e",
                                        "inject=read:error=EIO:when=" + std::to_string(when)};
    };
    auto preadError = [&](int when) {
        return std::vector<std::string>{"-P", in, "-e",
                                        "inject=pread64:error=EIO:when=" + std::to_string(when)};
    };
    struct Case {
        std::vector<std::string> injection;
        std::string err;
    } cases[] = {
        {readError(1), notRead + in + "\n"},
        {readError(2), notRead + in + "\n"},
        {readError(reads), notRead + in + "\n"},
        {preadError(1), notRead + in + "\n"},
        {preadError(preads), notRead + in + "\n"},
        {{"-e", "inject=fsync:error=EIO:when=1"}, notWrite + out + "\n"},
        {{"-e", "inject=rename:error=EIO"}, notWrite + out + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(shellCommand(c.injection));
        writeFile(out, "old output");
        RunSettings injected = traced;
        injected.prefix = strace + std::vector<std::string>{"-o", "/dev/null"} + c.injection;
        ProgramRun r = runBatch(injected, in, out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(out), "old output");
        EXPECT_EQ(listing(dir.path("")), (std::set<std::string>{"in.dxf", "out.dxf", "trace"}));
    }
}

// Where no thread can be had (a limit of one process for the user), the run does
// all its work on one thread and writes the same bytes as with threads: the plain
// sort, and the cut plan, whose containment and search spread their parts over the cores.
TEST(Faults, NoThreadToBeHad)
{
    RunSettings oneProcess;
    oneProcess.prefix = asNobody + std::vector<std::string>{"prlimit", "--nproc=1:1"};
    oneProcess.env["ASAN_OPTIONS"] = withoutLeakCheck();
    if (geteuid() != 0 || !works(oneProcess.prefix + std::vector<std::string>{"true"}, oneProcess))
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as the user nobody";
    const ReachableProgram program;
    if (const std::string why = whyNobodyCannotStart(program); !why.empty()) GTEST_SKIP() << why;
    oneProcess.program = program.path();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path("").c_str(), 0777), 0);
    const std::string in = dir.path("in.dxf");
    // Large enough for the first pass in two halves and the tree built on two cores.
    writeFile(in, drawing(9u << 20));
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, {"--inner-first", "--improve"}}) {
        auto args = [&](const std::string &out) {
            return options + std::vector<std::string>{in, dir.path(out), "1", "0", "0", "0"};
        };
        ASSERT_EQ(runProgram(args("threads.dxf")).status, 0);
        ASSERT_EQ(runProgram(args("one.dxf"), oneProcess).status, 0);
        EXPECT_TRUE(readFile(dir.path("one.dxf")) == readFile(dir.path("threads.dxf")))
            << options.size();
    }
}

// An ordinary user: root passes every access check, so only a real user shows
// that the run refuses what the user may not do, before anything is written.
TEST(Faults, OrdinaryUser)
{
    if (geteuid() != 0 || !works(asNobody + std::vector<std::string>{"true"}))
        GTEST_SKIP() << "needs root and setpriv to run as the user nobody";
    const ReachableProgram program;
    if (const std::string why = whyNobodyCannotStart(program); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path("").c_str(), 0755), 0);
    const std::string in = dir.path("in.dxf");
    writeFile(in, small);
    chmod(in.c_str(), 0644);
    writeFile(dir.path("secret.dxf"), small);
    chmod(dir.path("secret.dxf").c_str(), 0600);

    auto folder = [&](const char *name, mode_t mode, uid_t owner) {
        fs::create_directory(dir.path(name));
        EXPECT_EQ(chown(dir.path(name).c_str(), owner, owner), 0);
        EXPECT_EQ(chmod(dir.path(name).c_str(), mode), 0);
        return dir.path(name);
    };
    auto file = [&](const std::string &path, mode_t mode, uid_t owner) {
        writeFile(path, "old output");
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::vector<std::string> asNobodyWithUmask =
        asNobody + std::vector<std::string>{"sh", "-c", "umask 022; exec \"$0\" \"$@\""};
    const std::string rootFolder = folder("root", 0755, 0);
    const std::string userFolder = folder("user", 0755, 65534);
    const std::string stickyFolder = folder("sticky", 01777, 0);

    struct Case {
        const char *name;
        std::string in, out;
        std::string err; // empty: the run succeeds
        std::string mode;
    } cases[] = {
        {"unreadable input", dir.path("secret.dxf"), userFolder + "/a.dxf",
         notOpen + dir.path("secret.dxf"), "missing"},
        {"folder not writable", in, rootFolder + "/b.dxf", notCreate + rootFolder + "/b.dxf",
         "missing"},
        {"own file in a folder not writable", in, file(rootFolder + "/c.dxf", 0644, 65534),
         notCreate + rootFolder + "/c.dxf", "0644 65534:65534"},
        {"another's read-only file in an own folder", in, file(userFolder + "/d.dxf", 0644, 0),
         notCreate + userFolder + "/d.dxf", "0644 0:0"},
        {"another's writable file in a sticky folder", in, file(stickyFolder + "/e.dxf", 0666, 0),
         notCreate + stickyFolder + "/e.dxf", "0666 0:0"},
        {"own file", in, file(userFolder + "/f.dxf", 0640, 65534), "", "0640 65534:65534"},
        {"new file", in, userFolder + "/g.dxf", "", "0644 65534:65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = listing(dir.path("root")),
                                    beforeUser = listing(dir.path("user")),
                                    beforeSticky = listing(dir.path("sticky"));
        const std::string old = readFile(c.out);
        ProgramRun r = runBatch(under(asNobodyWithUmask, program.path()), c.in, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readFile(c.out), smallSorted);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err + "\n");
            EXPECT_EQ(readFile(c.out), old);
            EXPECT_EQ(listing(dir.path("root")), before);
            EXPECT_EQ(listing(dir.path("user")), beforeUser);
            EXPECT_EQ(listing(dir.path("sticky")), beforeSticky);
        }
        EXPECT_EQ(modeOf(c.out), c.mode);
    }
}

// A build in a folder the user nobody may not enter (root's home, a mktemp -d folder):
// that user cannot start it there, but can start the copy the tests above run.
TEST(Faults, OrdinaryUserRunsACopyOfAClosedBuild)
{
    if (geteuid() != 0 || !works(asNobody + std::vector<std::string>{"true"}))
        GTEST_SKIP() << "needs root and setpriv to run as the user nobody";
    TempDir closed;
    ASSERT_EQ(chmod(closed.path("").c_str(), 0700), 0);
    const std::string build = closed.path("strivane");
    fs::copy_file(builtProgram(), build);
    const ProgramRun there = runProgram({"--version"}, under(nobodyStarts, build));
    EXPECT_EQ(there.status, 126) << there.err;

    const ReachableProgram program(build);
    if (const std::string why = whyNobodyCannotStart(program); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(program.path().rfind("/tmp/", 0), 0u) << program.path();
    const ProgramRun copy = runProgram({"--version"}, under(nobodyStarts, program.path()));
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(copy.out, std::string("Strivane ") + strivaneVersion + "\n");
}

// A replaced output keeps its bits and its owner (root may restore it); a new one
// gets the bits the umask allows, not those of the temporary file.
TEST(Faults, ReplacementKeepsModeAndOwner)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, small);
    writeFile(out, "old output");
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }

    ProgramRun r = runBatch({}, in, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out), smallSorted);
    EXPECT_EQ(modeOf(out).substr(0, 4), "0604");
    if (root) {
        EXPECT_EQ(modeOf(out), "0604 65534:65534");
    }

    r = runBatch(under({"sh", "-c", "umask 027; exec \"$0\" \"$@\""}), in, dir.path("new.dxf"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modeOf(dir.path("new.dxf")).substr(0, 4), "0640");
    EXPECT_EQ(listing(dir.path("")), (std::set<std::string>{"in.dxf", "new.dxf", "out.dxf"}));
}

// FIFOs and devices are written in place and stay what they are; /dev/stdout is
// whatever the caller connected, a pipe included. Links lead to their target.
TEST(Faults, SpecialFilesAndLinks)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    writeFile(in, small);
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("target.dxf", dir.path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop2", dir.path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.path("loop2").c_str()), 0);
    const std::string bin = batch(in, "/dev/stdout");

    struct Case {
        const char *name;
        std::string script; // writes what reached the reader to got, the status to status
        std::string got;
        int status;
        std::string err;
    } cases[] = {
        {"FIFO with a reader",
         "cat fifo >got & " + batch(in, dir.path("fifo")) + " 2>err; echo $? >status; wait",
         smallSorted, 0, ""},
        {"/dev/stdout as a pipe", "{ " + bin + " 2>err; echo $? >status; } | cat >got", smallSorted,
         0, ""},
        {"/dev/stdout as a file", bin + " >got 2>err; echo $? >status", smallSorted, 0, ""},
        {"/dev/null", batch(in, "/dev/null") + " 2>err; echo $? >status; : >got", "", 0, ""},
        {"/dev/full", batch(in, "/dev/full") + " 2>err; echo $? >status; : >got", "", 1,
         notWrite + "/dev/full\n"},
        {"dangling link",
         batch(in, dir.path("dangling")) + " 2>err; echo $? >status; cat target.dxf >got",
         smallSorted, 0, ""},
        {"loop of links", batch(in, dir.path("loop1")) + " 2>err; echo $? >status; : >got", "", 1,
         notCreate + dir.path("loop1") + "\n"},
        {"FIFO as input",
         batch(dir.path("fifo"), dir.path("o.dxf")) + " 2>err; echo $? >status; : >got", "", 1,
         notOpen + dir.path("fifo") + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runShell("cd " + shellQuote(dir.path("")) +
                           " || exit 1; rm -f err status got; export LC_ALL=C; " + c.script)
                      .status,
                  0);
        EXPECT_EQ(readFile(dir.path("status")), std::to_string(c.status) + "\n");
        EXPECT_EQ(readFile(dir.path("err")), c.err);
        EXPECT_EQ(readFile(dir.path("got")), c.got);
    }
    EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));
    EXPECT_TRUE(fs::is_symlink(dir.path("dangling")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists(dir.path("o.dxf")));
    EXPECT_EQ(listing(dir.path("")),
              (std::set<std::string>{"dangling", "err", "fifo", "got", "in.dxf", "loop1", "loop2",
                                     "status", "target.dxf"}));
}

// An interrupted run removes its temporary file and leaves the old output; a
// run that finished first has replaced it whole. Either way nothing is left over.
TEST(Faults, InterruptedRunLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, drawing(40u << 20));
    for (const char *signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        writeFile(out, "old output");
        runShell(batch(in, out) + " </dev/null >/dev/null 2>/dev/null & sleep 0.2; kill -" +
                 std::string(signal) + " $! 2>/dev/null; wait");
        EXPECT_EQ(listing(dir.path("")), (std::set<std::string>{"in.dxf", "out.dxf"}));
        const std::string now = readFile(out);
        EXPECT_TRUE(now == "old output" || now.size() > (40u << 20)) << now.size();
    }
}

// A run killed outright (SIGKILL, as a power loss) runs no handler: its copy has no name
// until the commit, so at whatever moment it dies the folder holds no new file and the
// output is the old one or the whole new one.
TEST(Faults, KilledRunLeavesNoDebris)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, drawing(30u << 20));
    ASSERT_EQ(runBatch({}, in, dir.path("whole.dxf")).status, 0);
    const std::string whole = readFile(dir.path("whole.dxf"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runBatch({}, in, out).status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 pick(seed);
    // From the start to a little past the end of a whole run.
    std::uniform_real_distribution<double> moment(0, seconds * 1.2);
    const std::set<std::string> before = {"in.dxf", "out.dxf", "whole.dxf"};
    int intact = 0, replaced = 0;
    for (int i = 0; i < 8; ++i) {
        writeFile(out, "old output");
        char delay[32];
        std::snprintf(delay, sizeof delay, "%.3f", moment(pick));
        SCOPED_TRACE(std::string("killed after ") + delay + " s");
        runShell("LC_ALL=C " + batch(in, out) + " </dev/null >/dev/null 2>&1 & sleep " + delay +
                 "; kill -KILL $! 2>/dev/null; wait");
        EXPECT_EQ(listing(dir.path("")), before);
        const std::string now = readFile(out);
        EXPECT_TRUE(now == "old output" || now == whole) << now.size();
        (now == whole ? replaced : intact)++;
    }
    // Which of the two a kill hits depends on the moment; both are fine.
    RecordProperty("old", intact);
    RecordProperty("new", replaced);
}
