#include "batch.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

namespace {

BatchCommand parse(std::vector<std::string> args, const char *point = ",")
{
    return parseBatchCommand(args, point);
}

struct ProgramRun {
    int status;
    std::string out, err;
};

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the built program with a locale, capturing both streams.
ProgramRun runProgram(const std::vector<std::string> &args,
                      const std::string &locale = "de_DE.UTF-8")
{
    TempDir dir;
    std::string cmd = "env -u LANGUAGE LC_ALL=" + locale + " " + quote(STRIVANE_BINARY);
    for (const auto &a : args)
        cmd += " " + quote(a);
    cmd += " >" + dir.path("out") + " 2>" + dir.path("err") + " </dev/null";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(dir.path("out")),
            readFile(dir.path("err"))};
}

const std::string drawing = lf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "50",
                                "  0", "LINE", " 10", "5", "  0", "ENDSEC", "  0", "EOF"});

} // namespace

TEST(Batch, Criterion)
{
    struct Case {
        const char *text;
        bool reads;
        SortCriterion criterion;
    } cases[] = {
        {"1", true, SortCriterion::LastPart},
        {"2", true, SortCriterion::Origin},
        {"3", true, SortCriterion::LeftEdge},
        {"0", true, SortCriterion::LastPart},
        {"4", true, SortCriterion::LastPart},
        {"-1", true, SortCriterion::LastPart},
        {"$2", true, SortCriterion::Origin},
        {"x3", true, SortCriterion::LeftEdge},
        {"0x3", true, SortCriterion::LeftEdge},
        {"  2", true, SortCriterion::Origin},
        {"+2", true, SortCriterion::Origin},
        {"2.5", false, {}},
        {"2.0", false, {}},
        {"zwei", false, {}},
        {"2 ", false, {}},
        {"", false, {}},
        {"99999999999", false, {}},
    };
    for (const Case &c : cases) {
        BatchCommand b = parse({"in", "out", c.text, "0", "0", "0"});
        ASSERT_EQ(b.action == BatchCommand::Action::Sort, c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(b.criterion, c.criterion) << c.text;
        } else {
            EXPECT_NE(b.error.find("3. Argument"), std::string::npos) << b.error;
        }
    }
}

TEST(Batch, StartPointAsTheStartFieldsShowIt)
{
    struct Case {
        const char *text;
        bool reads;
        long double value;
    } cases[] = {
        {"10", true, 10},       {"10,5", true, 10.5L},    {"1,23456", true, 1.23L},
        {"0,125", true, 0.13L}, {"-0,125", true, -0.13L}, {" 1e2 ", true, 100},
        {"10.5", false, 0},     {"1.000,5", false, 0},    {"abc", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        BatchCommand b = parse({"in", "out", "2", c.text, "0", "0"});
        ASSERT_EQ(b.action == BatchCommand::Action::Sort, c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(b.start.x, c.value) << c.text;
        } else {
            EXPECT_NE(b.error.find("4. Argument"), std::string::npos) << b.error;
        }
    }
    BatchCommand b = parse({"in", "out", "1", "1", "2", "3,5"}, ",");
    EXPECT_EQ(b.start.y, 2);
    EXPECT_EQ(b.start.z, 3.5L);
    EXPECT_NE(parse({"in", "out", "1", "1", "2", "3,5"}, ".").error.find("6. Argument"),
              std::string::npos);
}

TEST(Batch, ArgumentCounts)
{
    EXPECT_EQ(parse({"in", "out", "1", "0", "0", "0", "extra", "more"}).action,
              BatchCommand::Action::Sort);
    EXPECT_EQ(parse({"in", "out", "1", "0", "0"}).action, BatchCommand::Action::Error);
    EXPECT_EQ(parse({"--help"}).action, BatchCommand::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, BatchCommand::Action::Version);
    EXPECT_EQ(parse({"--bogus", "in", "out", "1", "0", "0", "0"}).action,
              BatchCommand::Action::Error);
    BatchCommand dashed = parse({"--", "--in", "out", "1", "0", "0", "0"});
    EXPECT_EQ(dashed.input, "--in");
}

TEST(Batch, ExitStatusesAndMessages)
{
    TempDir dir;
    const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
    writeFile(in, drawing);

    ProgramRun ok = runProgram({in, out, "1", "0", "0", "0"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(readFile(out).substr(0, 40),
              crlf({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "5"}).substr(0, 40));

    ProgramRun missing = runProgram({dir.path("none.dxf"), dir.path("o2.dxf"), "1", "0", "0", "0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Konnte folgende Datei nicht öffnen: " + dir.path("none.dxf") + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("o2.dxf")));

    ProgramRun same = runProgram({in, in, "1", "0", "0", "0"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Konnte folgende Datei nicht erstellen: " + in + "\n");
    EXPECT_EQ(readFile(in), drawing);

    ProgramRun empty = runProgram({in, "", "1", "0", "0", "0"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Konnte folgende Datei nicht erstellen: \n");

    ProgramRun badPoint = runProgram({in, dir.path("o3.dxf"), "2", "10.5", "0", "0"});
    EXPECT_EQ(badPoint.status, 2);
    EXPECT_EQ(std::count(badPoint.err.begin(), badPoint.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("o3.dxf")));

    ProgramRun badCriterion = runProgram({in, dir.path("o4.dxf"), "2.5", "0", "0", "0"});
    EXPECT_EQ(badCriterion.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path("o4.dxf")));

    // The German decimal comma in the German locale, a point in the C locale.
    EXPECT_EQ(runProgram({in, dir.path("o5.dxf"), "2", "10,5", "0", "0"}).status, 0);
    EXPECT_EQ(runProgram({in, dir.path("o6.dxf"), "2", "10.5", "0", "0"}, "C").status, 0);
}

TEST(Batch, HelpAndVersion)
{
    ProgramRun help = runProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("KRITERIUM"), std::string::npos);
    ProgramRun version = runProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Strivane 1.0.0.0\n");
}
