#include "outputfile.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const TempDir &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path("")))
        names.insert(e.path().filename().string());
    return names;
}

bool writeAll(int fd, const std::string &bytes)
{
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

struct stat statOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// An open input, as the sort run holds it while it creates the output.
struct Input {
    int fd = -1;
    explicit Input(const std::string &path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Input() { ::close(fd); }
};

} // namespace

const OutputFile::Copy bothCopies[] = {OutputFile::Copy::Unnamed, OutputFile::Copy::Named};

const char *nameOf(OutputFile::Copy copy)
{
    return copy == OutputFile::Copy::Unnamed ? "unnamed" : "named";
}

TEST(OutputFile, ReplacementIsWrittenBesideAndKeepsTheBits)
{
    for (const OutputFile::Copy copy : bothCopies) {
        SCOPED_TRACE(nameOf(copy));
        TempDir dir;
        writeFile(dir.path("in.dxf"), "in");
        Input in(dir.path("in.dxf"));
        const std::string out = dir.path("out.dxf");
        writeFile(out, "old");
        // Bits a fresh file would never get from the umask.
        ASSERT_EQ(chmod(out.c_str(), 04751), 0);
        const ino_t oldInode = statOf(out).st_ino;

        OutputFile file;
        ASSERT_TRUE(file.create(out, in.fd, copy));
        EXPECT_TRUE(file.temporary());
        // The test folder lies on a file system with O_TMPFILE (ext4, tmpfs and the like).
        EXPECT_EQ(file.unnamed(), copy == OutputFile::Copy::Unnamed);
        ASSERT_TRUE(writeAll(file.fd(), "new"));
        // Until the commit the old output stands as it was; a named copy lies beside it.
        EXPECT_EQ(readFile(out), "old");
        EXPECT_EQ(namesIn(dir).size(), file.unnamed() ? 2u : 3u);
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(readFile(out), "new");
        EXPECT_EQ(statOf(out).st_mode & 07777, 04751u);
        EXPECT_NE(statOf(out).st_ino, oldInode); // replaced, not rewritten in place
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"in.dxf", "out.dxf"}));

        // A new output gets what the umask allows.
        const mode_t old = umask(027);
        OutputFile fresh;
        ASSERT_TRUE(fresh.create(dir.path("new.dxf"), in.fd, copy));
        ASSERT_TRUE(writeAll(fresh.fd(), "fresh"));
        ASSERT_TRUE(fresh.commit());
        umask(old);
        EXPECT_EQ(statOf(dir.path("new.dxf")).st_mode & 07777, 0640u);
        EXPECT_EQ(readFile(dir.path("new.dxf")), "fresh");

        // A file made under the new output's name while the copy is written is replaced.
        OutputFile raced;
        ASSERT_TRUE(raced.create(dir.path("raced.dxf"), in.fd, copy));
        ASSERT_TRUE(writeAll(raced.fd(), "ours"));
        writeFile(dir.path("raced.dxf"), "theirs");
        ASSERT_TRUE(raced.commit());
        EXPECT_EQ(readFile(dir.path("raced.dxf")), "ours");
        EXPECT_EQ(namesIn(dir),
                  (std::set<std::string>{"in.dxf", "new.dxf", "out.dxf", "raced.dxf"}));
    }
}

TEST(OutputFile, AFailedOrAbandonedOutputLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), "in");
    Input in(dir.path("in.dxf"));
    const std::string out = dir.path("out.dxf");
    writeFile(out, "old");
    const std::set<std::string> before = {"in.dxf", "out.dxf"};
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<OutputFile> &)> end;
    } cases[] = {
        {"discard", [](auto &f) { f->discard(); }},
        {"destructor", [](auto &f) { f.reset(); }},
        {"a second create elsewhere, then the destructor",
         [&](auto &f) {
             ASSERT_TRUE(f->create(dir.path("other.dxf"), in.fd));
             f.reset();
         }},
        {"the signal handler's removal", [](auto &) { OutputFile::removePendingTemporary(); }},
        // The copy's descriptor gone: the commit's chmod, sync and close all fail.
        {"a failed commit",
         [](auto &f) {
             ::close(f->fd());
             EXPECT_FALSE(f->commit());
         }},
    };
    for (const OutputFile::Copy copy : bothCopies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(nameOf(copy)) + ": " + c.name);
            auto f = std::make_unique<OutputFile>();
            ASSERT_TRUE(f->create(out, in.fd, copy));
            ASSERT_TRUE(writeAll(f->fd(), "half"));
            c.end(f);
            EXPECT_EQ(namesIn(dir), before);
            f.reset();
            EXPECT_EQ(readFile(out), "old");
            EXPECT_EQ(namesIn(dir), before);
        }
    }
}

// A run killed outright runs no handler: the unnamed copy goes with the process, at
// any moment before the commit, and the commit leaves only the output.
TEST(OutputFile, AKilledWriterLeavesNothingBehind)
{
    enum class Stage { Created, Written, Committed };
    for (const bool existing : {true, false}) {
        for (const Stage stage : {Stage::Created, Stage::Written, Stage::Committed}) {
            SCOPED_TRACE(std::to_string(existing) + " " + std::to_string(int(stage)));
            TempDir dir;
            writeFile(dir.path("in.dxf"), "in");
            const std::string out = dir.path("out.dxf");
            if (existing) writeFile(out, "old");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Input in(dir.path("in.dxf"));
                OutputFile file;
                if (!file.create(out, in.fd) || !file.unnamed()) _exit(1);
                if (stage != Stage::Created && !writeAll(file.fd(), std::string(1 << 20, 'x')))
                    _exit(1);
                if (stage == Stage::Committed && !file.commit()) _exit(1);
                raise(SIGKILL);
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            const bool committed = stage == Stage::Committed;
            EXPECT_EQ(namesIn(dir), (existing || committed
                                         ? std::set<std::string>{"in.dxf", "out.dxf"}
                                         : std::set<std::string>{"in.dxf"}));
            if (committed) {
                EXPECT_EQ(readFile(out), std::string(1 << 20, 'x'));
            } else if (existing) {
                EXPECT_EQ(readFile(out), "old");
            }
        }
    }
}

// FIFOs and devices are written through their node, which stays what it is.
TEST(OutputFile, SpecialFilesAreWrittenDirectly)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), "in");
    Input in(dir.path("in.dxf"));
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader first, so that opening the FIFO for writing does not block.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    OutputFile toFifo;
    ASSERT_TRUE(toFifo.create(fifo, in.fd));
    EXPECT_FALSE(toFifo.temporary());
    ASSERT_TRUE(writeAll(toFifo.fd(), "through"));
    EXPECT_TRUE(toFifo.commit());
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    ::close(reader);
    EXPECT_EQ(std::string(got), "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"fifo", "in.dxf"}));

    OutputFile toNull;
    ASSERT_TRUE(toNull.create("/dev/null", in.fd));
    EXPECT_FALSE(toNull.temporary());
    ASSERT_TRUE(writeAll(toNull.fd(), "gone"));
    EXPECT_TRUE(toNull.commit());
    EXPECT_FALSE(toNull.commit()); // once only
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The input is refused however the path reaches it, before any file is made.
TEST(OutputFile, TheInputItselfIsRefused)
{
    TempDir dir;
    const std::string path = dir.path("in.dxf");
    writeFile(path, "in");
    Input in(path);
    const std::string fd = std::to_string(in.fd);
    for (const std::string &name : {path, "/proc/self/fd/" + fd, "/dev/fd/" + fd}) {
        OutputFile f;
        EXPECT_FALSE(f.create(name, in.fd)) << name;
        EXPECT_EQ(f.fd(), -1) << name;
        EXPECT_FALSE(f.commit()) << name;
    }
    EXPECT_EQ(readFile(path), "in");
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"in.dxf"}));
}
