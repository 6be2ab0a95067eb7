#include "entitytable.h"
#include "runprogram.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <regex>

namespace {

const std::string cutPath = std::string(STRIVANE_TEST_DATA_DIR) + "/../cli/cutpath.py";

// The machine's travel through a drawing as an independent reader sees it: every cut curve of
// model space in file order, INSERTed blocks placed, each closed curve left where it began.
long double readerTravel(const std::string &path, double sx, double sy)
{
    const ProgramRun run = runCommand({"/usr/bin/python3", cutPath, "travel", path,
                                       std::to_string(sx), std::to_string(sy), "0"});
    EXPECT_EQ(run.status, 0) << path << run.err;
    return std::strtold(run.out.c_str(), nullptr);
}

// The same from the sort's own capture, for drawings of the five kinds that the reader cannot
// read (no subclass markers): each closed entity, as the capture under --inner-first tells,
// left at its entry.
long double captureTravel(const std::string &path, double sx, double sy)
{
    EntityTable table;
    SortSettings capture;
    capture.plan.innerFirst = true;
    EXPECT_TRUE(sortDxf(path, "/dev/null", capture, table).ok()) << path;
    long double sum = 0;
    double px = sx, py = sy, pz = 0;
    for (int i = 0; i < table.anzpoly; ++i) {
        const tpoly &p = table.polys[i];
        const long double dx = static_cast<long double>(px) - p.reinx;
        const long double dy = static_cast<long double>(py) - p.reiny;
        const long double dz = static_cast<long double>(pz) - p.reinz;
        sum += static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
        px = p.rausx, py = p.rausy, pz = p.rausz;
    }
    return sum;
}

long double withCommaValue(const std::string &s)
{
    std::string t = s;
    if (auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
    return std::strtold(t.c_str(), nullptr);
}

} // namespace

// The figures of --stats are the machine's travel through the input and through the written
// output, every cut curve included: SPLINE, ELLIPSE, INSERTed blocks, closed LWPOLYLINEs that
// end at their first vertex also without --inner-first.
TEST(Stats, FiguresEqualTheMachinesTravelThroughInputAndOutput)
{
    const std::string plates = std::string(STRIVANE_TEST_DATA_DIR) + "/../../examples/plates.dxf";
    const std::string corpus = STRIVANE_CORPUS_DIR;
    TempDir sheetDir;
    const std::string sheet = sheetDir.path("sheet.dxf");
    ASSERT_EQ(runCommand({"/usr/bin/python3", cutPath, "sheet", sheet}).status, 0);
    struct Case {
        std::string input;
        std::vector<std::string> options;
        std::string criterion;
        bool reader = true;
    } cases[] = {
        {plates, {}, "1", false},
        {plates, {"--inner-first", "--improve"}, "1", false},
        {plates, {"--by-layer", "--never-worse"}, "2", false},
        {sheet, {}, "1"},
        {sheet, {"--inner-first", "--never-worse"}, "2"},
        {corpus + "/dxf-js/supported_entities.dxf", {}, "1"},
        {corpus + "/openscad/transform-insert.dxf", {"--improve"}, "1"},
        {corpus + "/dxf-js/issue42.dxf", {}, "1"},
        {corpus + "/crkbd/crkbd-Edge.Cuts.dxf", {"--never-worse"}, "1"},
    };
    for (const Case &c : cases) {
        if (c.input.rfind(corpus, 0) == 0 && !std::filesystem::exists(c.input)) continue;
        TempDir dir;
        const std::string out = dir.path("out.dxf");
        std::vector<std::string> args = c.options;
        args.push_back("--stats");
        args.insert(args.end(), {c.input, out, c.criterion, "10,5", "-2", "0"});
        RunSettings settings;
        settings.env = {{"LANGUAGE", std::nullopt}, {"LC_ALL", "de_DE.UTF-8"}};
        const ProgramRun run = runProgram(args, settings);
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        const std::regex line("^Leerweg vorher: ([0-9]+,[0-9]{2}), nachher: ([0-9]+,[0-9]{2}), "
                              "Ersparnis: (-?[0-9]+,[0-9]) %\n$");
        ASSERT_TRUE(std::regex_match(run.out, m, line)) << run.out;
        const auto travel = c.reader ? readerTravel : captureTravel;
        const long double before = travel(c.input, 10.5, -2);
        const long double after = travel(out, 10.5, -2);
        // The reader sums in its own precision: the figures agree to their last digit.
        EXPECT_NEAR(withCommaValue(m[1].str()), before, 0.0100001L) << c.input;
        EXPECT_NEAR(withCommaValue(m[2].str()), after, 0.0100001L) << c.input;
        const long double saving = before > 0 ? (before - after) / before * 100 : 0;
        EXPECT_NEAR(withCommaValue(m[3].str()), saving, 0.1000001L) << c.input;
        EXPECT_NE(m[3].str(), "-0,0") << c.input;
    }
}

// A drawing whose sortable entities travel less sorted while its SPLINE outlines, left in
// place, make the machine travel far more: --never-worse measures the machine and keeps the
// file's order.
TEST(Stats, NeverWorseWeighsTheCurvesLeftInPlace)
{
    // Each part: a straight SPLINE of degree 1, then a CIRCLE hole just past its end.
    std::string text = "  0\nSECTION\n  2\nENTITIES\n";
    auto num = [](double v) { return std::to_string(v); };
    for (int i = 0; i < 6; ++i) {
        const double x = 100.0 * (i % 2 ? 5 - i : i);
        text += "  0\nSPLINE\n 70\n8\n 71\n1\n 40\n0\n 40\n0\n 40\n1\n 40\n1\n 10\n" +
                num(x) + "\n 20\n0\n 30\n0\n 10\n" + num(x + 50) + "\n 20\n0\n 30\n0\n";
        text += "  0\nCIRCLE\n 10\n" + num(x + 52) + "\n 20\n0\n 40\n1\n";
    }
    text += "  0\nENDSEC\n  0\nEOF\n";
    TempDir dir;
    const std::string input = dir.path("in.dxf");
    writeFile(input, text);
    for (const bool never : {false, true}) {
        std::vector<std::string> args;
        if (never) args.push_back("--never-worse");
        args.insert(args.end(), {"--stats", input, dir.path("out.dxf"), "1", "0", "0", "0"});
        const ProgramRun run = runProgram(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex("vorher: ([0-9.]+), nachher: ([0-9.]+)")));
        if (never) {
            EXPECT_EQ(m[1].str(), m[2].str());
            EXPECT_EQ(readFile(dir.path("out.dxf")), asWritten(text));
        } else {
            EXPECT_LT(std::stod(m[1].str()), std::stod(m[2].str())) << run.out;
        }
    }
}

// Regression: timing lines of a scratch build were left in the chain of a single whole
// group, and a successful --inner-first run wrote them to stderr.
TEST(PlanProgram, SuccessfulPlannedSortsWriteNothingToStderr)
{
    const std::string plates = std::string(STRIVANE_TEST_DATA_DIR) + "/../../examples/plates.dxf";
    for (const std::vector<std::string> &options : {std::vector<std::string>{"--inner-first"},
                                                    {"--inner-first", "--improve"},
                                                    {"--by-layer", "--inner-first"}}) {
        TempDir dir;
        std::vector<std::string> args = options;
        args.insert(args.end(), {plates, dir.path("out.dxf"), "1", "0", "0", "0"});
        const ProgramRun run = runProgram(args, RunSettings{});
        EXPECT_EQ(run.status, 0) << options[0];
        EXPECT_EQ(run.err, "") << options[0];
        EXPECT_EQ(run.out, "") << options[0];
    }
}

// Regression: a sort that travels a hair farther printed "Ersparnis: -0.0 %".
TEST(Stats, ATinyLossIsNoNegativeZero)
{
    const std::string drawing = std::string(STRIVANE_CORPUS_DIR) + "/ezdxf/issue1106.dxf";
    if (!std::filesystem::exists(drawing)) GTEST_SKIP() << "no corpus";
    TempDir dir;
    const ProgramRun run = runProgram({"--stats", drawing, dir.path("out.dxf"), "1", "0", "0", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Leerweg vorher: 5625.60, nachher: 5625.95, Ersparnis: 0.0 %\n");
}

namespace {

// Each input sorted with each set of options: an independent reader sees the same entities in
// model space and in every block as in the input, up to their order, and the figures are
// the machine's travel through the output as that reader sees it.
void expectTheReaderAgrees(const std::vector<std::string> &inputs,
                           const std::vector<std::vector<std::string>> &options)
{
    for (const std::string &input : inputs) {
        if (!std::filesystem::exists(input)) continue;
        const ProgramRun seen = runCommand({"/usr/bin/python3", cutPath, "curves", input});
        ASSERT_EQ(seen.status, 0) << input << seen.err;
        for (const auto &opts : options) {
            TempDir dir;
            std::vector<std::string> args = opts;
            args.push_back("--stats");
            args.insert(args.end(), {input, dir.path("out.dxf"), "1", "0", "0", "0"});
            const ProgramRun run = runProgram(args);
            ASSERT_EQ(run.status, 0) << input << run.err;
            const ProgramRun again =
                runCommand({"/usr/bin/python3", cutPath, "curves", dir.path("out.dxf")});
            EXPECT_EQ(again.out, seen.out) << input << " " << opts.back();
            std::smatch m;
            ASSERT_TRUE(std::regex_search(run.out, m, std::regex("nachher: ([0-9.]+),")));
            EXPECT_NEAR(std::stold(m[1].str()), readerTravel(dir.path("out.dxf"), 0, 0), 0.0100001L)
                << input << " " << opts.back();
        }
    }
}

} // namespace

// With --curves the SPLINEs and ELLIPSEs move.
TEST(Curves, AReaderSeesTheSameCurvesInEveryLayout)
{
    const std::string corpus = STRIVANE_CORPUS_DIR;
    TempDir sheetDir;
    const std::string sheet = sheetDir.path("sheet.dxf");
    ASSERT_EQ(runCommand({"/usr/bin/python3", cutPath, "sheet", sheet}).status, 0);
    expectTheReaderAgrees({sheet, corpus + "/dxf-viewer/tid45-2.dxf", corpus + "/dxf-js/issue53.dxf",
                           corpus + "/crkbd/plates_mini_top-bottom.dxf",
                           corpus + "/dxf-js/supported_entities.dxf",
                           corpus + "/librecad-data/plan_air_water_aw21.dxf"},
                          {{"--curves"}, {"--curves", "--inner-first", "--improve"}});
}

// With --blocks the parts move whole and each block's own entities move inside it.
TEST(Blocks, AReaderSeesTheSameCurvesInEveryBlock)
{
    const std::string corpus = STRIVANE_CORPUS_DIR;
    TempDir sheetDir;
    const std::string sheet = sheetDir.path("sheet.dxf");
    ASSERT_EQ(runCommand({"/usr/bin/python3", cutPath, "sheet", sheet}).status, 0);
    expectTheReaderAgrees(
        {sheet, corpus + "/crkbd/plates_mini_top-bottom.dxf", corpus + "/dxf-js/floorplan.dxf",
         corpus + "/dxf-js/supported_entities.dxf", corpus + "/openscad/transform-insert.dxf",
         corpus + "/netdxf/sample.dxf"},
        {{"--blocks"},
         {"--blocks", "--curves", "--inner-first", "--improve"},
         {"--blocks", "--by-layer", "--never-worse"}});
}

// A block that inserts itself is refused by name with exit status 2, and nothing is written.
TEST(Blocks, ACycleIsRefusedByName)
{
    TempDir dir;
    const std::string input = dir.path("in.dxf");
    writeFile(input, lf({"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  2", "Rahmen", " 10",
                         "0", " 20", "0", "  0", "LINE", " 10", "0", " 20", "0", " 11", "1", " 21",
                         "0", "  0", "INSERT", "  2", "Rahmen", " 10", "5", " 20", "5", "  0",
                         "ENDBLK", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0",
                         "INSERT", "  2", "Rahmen", " 10", "0", " 20", "0", "  0", "ENDSEC", "  0",
                         "EOF"}));
    const ProgramRun run = runProgram({"--blocks", input, dir.path("out.dxf"), "1", "0", "0", "0"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Ein Block fügt sich selbst ein (direkt oder über andere Blöcke), die "
                       "Blöcke werden nicht sortiert: Rahmen\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.dxf")));
    EXPECT_EQ(runProgram({input, dir.path("out.dxf"), "1", "0", "0", "0"}).status, 0);
}

// --reverse with --curves cuts open SPLINEs from either end: the reader sees each the same
// curve, some from the other end, and the figures are its travel through the output.
TEST(Curves, ReversedSplinesAreTheSameCurves)
{
    const std::string corpus = STRIVANE_CORPUS_DIR;
    TempDir sheetDir;
    const std::string sheet = sheetDir.path("sheet.dxf");
    ASSERT_EQ(runCommand({"/usr/bin/python3", cutPath, "sheet", sheet}).status, 0);
    const std::regex first(" first \\([^)]*\\)");
    int turned = 0;
    for (const std::string &input :
         {sheet, corpus + "/dxf-viewer/tid45-2.dxf", corpus + "/dxf-js/issue53.dxf"}) {
        if (!std::filesystem::exists(input)) continue;
        const ProgramRun before = runCommand({"/usr/bin/python3", cutPath, "splines", input});
        ASSERT_EQ(before.status, 0) << before.err;
        TempDir dir;
        const std::string out = dir.path("out.dxf");
        const ProgramRun run = runProgram(
            {"--curves", "--reverse", "--improve", "--stats", input, out, "1", "0", "0", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        const ProgramRun after = runCommand({"/usr/bin/python3", cutPath, "splines", out});
        ASSERT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(std::regex_replace(after.out, first, ""), std::regex_replace(before.out, first, ""))
            << input;
        turned += after.out != before.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex("nachher: ([0-9.]+),")));
        EXPECT_NEAR(std::stold(m[1].str()), readerTravel(out, 0, 0), 0.0100001L) << input;
    }
    EXPECT_GT(turned, 0);
}
