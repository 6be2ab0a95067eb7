#include "entitytable.h"
#include "partpool.h"
#include "sortvariants.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<std::string> entitiesStart = {"  0", "SECTION", "  2", "ENTITIES"};
const std::vector<std::string> sectionEnd = {"  0", "ENDSEC", "  0", "EOF"};

std::vector<std::string> line(double x)
{
    return {"  0", "LINE", " 10", std::to_string(x), " 11", "0"};
}

SortResult sortPaths(const std::string &in, const std::string &out,
                     SortCriterion c = SortCriterion::LastPart)
{
    EntityTable table;
    SortSettings s;
    s.criterion = c;
    return sortDxf(in, out, s, table);
}

} // namespace

TEST(SortRun, OnlySortableStretchesMove)
{
    std::vector<std::string> a = line(5), b = line(10);
    std::vector<std::string> t = {"  0", "TEXT", "  1", "hello"};
    std::vector<std::string> c = {"  0", "CIRCLE", " 10", "0", " 20", "0", " 40", "1"};
    std::string out =
        sortBytes(lf(cat({entitiesStart, a, b, t, c, sectionEnd})), SortCriterion::Origin);
    EXPECT_EQ(out, crlf(cat({entitiesStart, c, a, t, b, sectionEnd})));
}

TEST(SortRun, SectionsDecideWhatIsSorted)
{
    // An INSERT's block name does not end the sorting: the LINEs around it are ordered together.
    std::vector<std::string> insert = {"  0", "INSERT", "  2", "PART", " 10", "0"};
    std::vector<std::string> hatch = {"  0", "HATCH", "  2", "SOLID"};
    EXPECT_EQ(sortBytes(lf(
                  cat({entitiesStart, line(30), insert, line(20), hatch, line(10), sectionEnd}))),
              crlf(cat({entitiesStart, line(10), insert, line(20), hatch, line(30), sectionEnd})));

    // A block named ENTITIES is no ENTITIES section, and ENDSEC ends the section.
    std::vector<std::string> blocks = {"  0", "SECTION", "  2", "BLOCKS",
                                       "  0", "BLOCK",   "  2", "ENTITIES"};
    const std::vector<std::string> lines = cat({blocks,
                                                line(9),
                                                line(1),
                                                {"  0", "ENDBLK", "  0", "ENDSEC"},
                                                entitiesStart,
                                                line(2),
                                                {"  0", "ENDSEC"},
                                                line(8),
                                                line(3),
                                                sectionEnd});
    EntityTable table;
    std::string outBytes = sortBytes(lf(lines), table);
    EXPECT_EQ(table.anzpoly, 1);
    EXPECT_EQ(outBytes, crlf(lines));

    // No ENTITIES section: a copy with CR LF line ends.
    std::string plain =
        lf(cat({{"  0", "SECTION", "  2", "HEADER"}, line(2), line(1), sectionEnd}));
    EXPECT_EQ(sortBytes(plain),
              crlf(cat({{"  0", "SECTION", "  2", "HEADER"}, line(2), line(1), sectionEnd})));
}

TEST(SortRun, PendingPairsAndEndOfInput)
{
    // Padded names and trailing spaces are recognised and written back as read.
    std::vector<std::string> padded = {"  0", "SECTION ", "  2", " ENTITIES  "};
    EXPECT_EQ(sortBytes(lf(cat({padded, line(5), line(1)}))),
              crlf(cat({padded, line(1), line(5)})));
    // The last pair ends an entity: the slot's lines come first, then that pair.
    EXPECT_EQ(sortBytes(lf(cat({entitiesStart, line(5), line(1), {"  0", "EOF"}}))),
              crlf(cat({entitiesStart, line(1), line(5), {"  0", "EOF"}})));
    // The input ends inside an entity: its stretch is written whole at its rank's slot.
    EXPECT_EQ(sortBytes(lf(cat({entitiesStart, line(5), {"  0", "LINE", " 10", "1"}}))),
              crlf(cat({entitiesStart, {"  0", "LINE", " 10", "1"}, line(5)})));
}

// The run's parallel paths against the serial reference: the first pass in parts, small
// slot batches, the writer beside the ordering or not, and the chain through the tree
// against the plain scan, on a drawing with many equal distances, under each criterion.
TEST(SortRun, EveryWayOfRunningWritesTheSameBytes)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    std::vector<std::string> lines = entitiesStart;
    for (int i = 0; i < 3000; ++i) {
        const int x = (i * 7919) % 61, y = (i * 104729) % 37;
        if (i % 3 == 0)
            lines.insert(lines.end(), {"  0", "CIRCLE", " 10", std::to_string(x), " 20",
                                       std::to_string(y), " 40", "2"});
        else
            lines.insert(lines.end(), {"  0", "LINE", " 10", std::to_string(x), " 20",
                                       std::to_string(y), " 11", std::to_string(y), " 21",
                                       std::to_string(x)});
    }
    lines.insert(lines.end(), sectionEnd.begin(), sectionEnd.end());
    writeFile(in, lf(lines));

    SortVariant serial;
    serial.plainOrdering = true;
    serial.pairwiseSecondPass = true;
    serial.writerThread = false;
    serial.keepLines = true;
    SortVariant parts, batches, noWriter;
    parts.tuning.splitFirstPassFrom = 1;
    parts.tuning.firstPassParts = 7;
    batches.tuning.slotBatchBytes = 700;
    noWriter.writerThread = false;
    for (SortCriterion c : {SortCriterion::LastPart, SortCriterion::Origin, SortCriterion::LeftEdge}) {
        SortSettings s;
        s.criterion = c;
        s.start = {30, 18, 0};
        EntityTable reference;
        ASSERT_TRUE(sortDxfWith(in, dir.path("serial.dxf"), s, serial, reference).ok());
        const std::string expected = readFile(dir.path("serial.dxf"));
        ASSERT_NE(expected, asWritten(lf(lines)));
        for (const SortVariant *way : {&parts, &batches, &noWriter, &parts}) {
            EntityTable table;
            ASSERT_TRUE(sortDxfWith(in, dir.path("out.dxf"), s, *way, table).ok());
            EXPECT_EQ(readFile(dir.path("out.dxf")), expected) << static_cast<int>(c);
        }
        // Every stage on this thread, as the fuzzer runs them.
        const OnThisThreadOnly alone;
        EntityTable table;
        ASSERT_TRUE(sortDxfWith(in, dir.path("out.dxf"), s, parts, table).ok());
        EXPECT_EQ(readFile(dir.path("out.dxf")), expected) << static_cast<int>(c);
    }
}

TEST(SortRun, FileErrors)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    const std::string content = lf(cat({entitiesStart, line(5), line(1), sectionEnd}));
    writeFile(in, content);
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(link(in.c_str(), dir.path("hard.dxf").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), dir.path("soft.dxf").c_str()), 0);

    struct Case {
        const char *name;
        std::string in, out;
        SortError error;
        std::string path;
    } cases[] = {
        {"missing input", dir.path("none.dxf"), dir.path("o1.dxf"), SortError::OpenInput,
         dir.path("none.dxf")},
        {"input is a folder", dir.path("folder"), dir.path("o2.dxf"), SortError::OpenInput,
         dir.path("folder")},
        {"empty input path", "", dir.path("o3.dxf"), SortError::OpenInput, ""},
        {"missing output folder", in, dir.path("nope/o.dxf"), SortError::CreateOutput,
         dir.path("nope/o.dxf")},
        {"output is the input", in, in, SortError::CreateOutput, in},
        {"output is a hard link to the input", in, dir.path("hard.dxf"), SortError::CreateOutput,
         dir.path("hard.dxf")},
        {"output is a symbolic link to the input", in, dir.path("soft.dxf"),
         SortError::CreateOutput, dir.path("soft.dxf")},
        {"empty output path", in, "", SortError::CreateOutput, ""},
        {"output is a folder", in, dir.path("folder"), SortError::CreateOutput, dir.path("folder")},
    };
    for (const Case &c : cases) {
        SortResult r = sortPaths(c.in, c.out);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(readFile(in), content) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("o1.dxf")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("o2.dxf")));
}

TEST(SortRun, TheTableSurvivesARunThatCannotOpenItsFiles)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), lf(cat({entitiesStart, line(5), line(1), sectionEnd})));
    EntityTable table;
    SortSettings s;
    ASSERT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), s, table).ok());
    EXPECT_FALSE(sortDxf(dir.path("none.dxf"), dir.path("out2.dxf"), s, table).ok());
    EXPECT_FALSE(sortDxf(dir.path("in.dxf"), dir.path("none/out.dxf"), s, table).ok());
    EXPECT_EQ(table.anzpoly, 2);
}

TEST(SortRun, InputChangedBetweenThePassesIsAReadError)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    writeFile(in, lf(cat({entitiesStart, line(5), line(1), sectionEnd})));
    EntityTable table;
    SortSettings s;
    s.afterOrdering = [&] { writeFile(in, lf(cat({entitiesStart, line(5), sectionEnd}))); };
    writeFile(dir.path("out.dxf"), "old");
    SortResult r = sortDxf(in, dir.path("out.dxf"), s, table);
    EXPECT_EQ(r.error, SortError::ReadInput);
    EXPECT_EQ(r.path, in);
    EXPECT_EQ(readFile(dir.path("out.dxf")), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")),
                            std::filesystem::directory_iterator()),
              2); // no temporary file is left
}

// Slot batches small enough that both threads gather some once the ordering is done:
// the input is cut short under them.
TEST(SortRun, InputCutShortWhileSlotBatchesAreGatheredIsAReadError)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    std::vector<std::string> lines = entitiesStart;
    for (int i = 0; i < 400; ++i)
        for (const std::string &l : line((i * 37) % 400))
            lines.push_back(l);
    lines.insert(lines.end(), sectionEnd.begin(), sectionEnd.end());
    const std::string whole = crlf(lines);
    for (std::uint64_t batchBytes : {1u, 300u, 5000u}) {
        writeFile(in, whole);
        writeFile(out, "old");
        EntityTable table;
        SortSettings s;
        SortVariant small;
        small.tuning.slotBatchBytes = batchBytes;
        s.afterOrdering = [&] { writeFile(in, whole.substr(0, whole.size() / 3)); };
        SortResult r = sortDxfWith(in, out, s, small, table);
        EXPECT_EQ(r.error, SortError::ReadInput) << batchBytes;
        EXPECT_EQ(readFile(out), "old") << batchBytes;
    }
}

// Entities back to back in CR LF, so that slot batches, and the ranked front of a last
// slot batch gathered while the ordering still runs, go out whole: the bytes must be
// those of the pair-by-pair pass whatever the slot batches and the timing.
TEST(SortRun, SlotBatchesGatheredDuringTheOrderingWriteWhatThePairwisePassWrites)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    std::vector<std::string> lines = entitiesStart;
    for (int i = 0; i < 100000; ++i)
        for (const std::string &l : line((i * 7919) % 100003))
            lines.push_back(l);
    lines.insert(lines.end(), sectionEnd.begin(), sectionEnd.end());
    writeFile(in, crlf(lines));
    EntityTable reference;
    SortVariant pairwise;
    pairwise.pairwiseSecondPass = true;
    ASSERT_TRUE(sortDxfWith(in, dir.path("pairwise.dxf"), {}, pairwise, reference).ok());
    const std::string expected = readFile(dir.path("pairwise.dxf"));
    for (std::uint64_t batchBytes : {40000u, 400000u, 2000000u}) {
        EntityTable table;
        SortVariant small;
        small.tuning.slotBatchBytes = batchBytes;
        ASSERT_TRUE(sortDxfWith(in, dir.path("out.dxf"), {}, small, table).ok()) << batchBytes;
        EXPECT_EQ(readFile(dir.path("out.dxf")), expected) << batchBytes;
    }
}

TEST(SortRun, ReplacingAnExistingOutput)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, lf(cat({entitiesStart, line(5), line(1), sectionEnd})));
    const std::string sorted = crlf(cat({entitiesStart, line(1), line(5), sectionEnd}));

    // Permission bits stay.
    writeFile(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    ASSERT_TRUE(sortPaths(in, out).ok());
    EXPECT_EQ(readFile(out), sorted);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A symbolic link stays a link; its target gets the copy.
    ASSERT_EQ(symlink("out.dxf", dir.path("link.dxf").c_str()), 0);
    writeFile(out, "old");
    ASSERT_TRUE(sortPaths(in, dir.path("link.dxf")).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.dxf")));
    EXPECT_EQ(readFile(out), sorted);

    // A file without any write bit is read-only, for root too.
    writeFile(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    EXPECT_EQ(sortPaths(in, out).error, SortError::CreateOutput);
    EXPECT_EQ(readFile(out), "old");

    // A character device is written in place, never replaced.
    EXPECT_TRUE(sortPaths(in, "/dev/null").ok());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// /dev/stdout and its kin are written as the caller opened them: a file opened
// for appending keeps what it had and gets the copy after it.
TEST(SortRun, OwnDescriptorIsWrittenAsOpened)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), log = dir.path("log.txt");
    writeFile(in, lf(cat({entitiesStart, line(5), line(1), sectionEnd})));
    writeFile(log, "before\n");
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    SortResult r = sortPaths(in, "/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    EXPECT_TRUE(r.ok()) << "error " << static_cast<int>(r.error) << ": " << r.path;
    EXPECT_EQ(readFile(log), "before\n" + crlf(cat({entitiesStart, line(1), line(5), sectionEnd})));
}

TEST(SortRun, GoldenFiles)
{
    struct Case {
        const char *name;
        SortCriterion criterion;
        StartPoint start;
    } cases[] = {
        {"mixed", SortCriterion::LastPart, {0, 0, 0}},
        {"mixed-origin", SortCriterion::Origin, {100, 50, 0}},
        {"mixed-leftedge", SortCriterion::LeftEdge, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::string base = std::string(STRIVANE_TEST_DATA_DIR) + "/";
        std::string input = readFile(base + "mixed.dxf");
        ASSERT_FALSE(input.empty());
        EXPECT_EQ(sortBytes(input, c.criterion, c.start), readFile(base + c.name + ".expected.dxf"))
            << c.name;
    }
}

// Regression: every run opened its input twice and closed it never, so a long-lived
// slot batch ran out of descriptors after a few hundred sorts.
TEST(SortRun, GivesBackEveryDescriptor)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf");
    writeFile(in, lf(cat({entitiesStart, line(30), line(10), sectionEnd})));

    // A leak of one descriptor a run would end this loop's runs long before its end.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    const std::size_t before = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(sortPaths(in, dir.path("out.dxf")).error, SortError::None) << i;
        EXPECT_EQ(sortPaths(dir.path("missing.dxf"), dir.path("out.dxf")).error, SortError::OpenInput);
        EXPECT_EQ(sortPaths(in, dir.path("no/such/folder/out.dxf")).error, SortError::CreateOutput);
        EXPECT_EQ(sortPaths(in, in).error, SortError::CreateOutput);
    }
    EXPECT_EQ(openDescriptors(), before);

    setrlimit(RLIMIT_NOFILE, &old);
}
