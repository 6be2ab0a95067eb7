#include "entitytable.h"
#include "runprogram.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

namespace {

// The travel of a drawing's entities in file order, summed here from the captured
// points: from the start point, each hop rounded to a double as criterion 1 rounds it.
long double travelOfFile(const std::string &path, bool innerFirst, double sx, double sy)
{
    EntityTable table;
    SortSettings capture;
    capture.plan.innerFirst = innerFirst; // closed LWPOLYLINEs then exit where they enter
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

std::string withComma(long double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lf", decimals, v);
    std::string s = text;
    if (auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
}

} // namespace

// The figures of --stats are the travel of the input and of the written output.
TEST(Stats, FiguresEqualTheTravelOfInputAndOutput)
{
    const std::string plates = std::string(STRIVANE_TEST_DATA_DIR) + "/../../examples/plates.dxf";
    const std::string mixed = std::string(STRIVANE_TEST_DATA_DIR) + "/mixed.dxf";
    struct Case {
        std::string input;
        std::vector<std::string> options;
        std::string criterion;
        bool innerFirst;
    } cases[] = {
        {plates, {}, "1", false},
        {plates, {"--inner-first", "--improve"}, "1", true},
        {plates, {"--by-layer", "--never-worse"}, "2", false},
        {mixed, {"--inner-first"}, "3", true},
        {mixed, {}, "1", false},
    };
    for (const Case &c : cases) {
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
        const std::regex line("^Leerweg vorher: (-?[0-9]+,[0-9]{2}), nachher: (-?[0-9]+,[0-9]{2}), "
                              "Ersparnis: (-?[0-9]+,[0-9]) %\n$");
        ASSERT_TRUE(std::regex_match(run.out, m, line)) << run.out;
        const long double before = travelOfFile(c.input, c.innerFirst, 10.5, -2);
        const long double after = travelOfFile(out, c.innerFirst, 10.5, -2);
        EXPECT_EQ(m[1].str(), withComma(before, 2)) << c.input;
        EXPECT_EQ(m[2].str(), withComma(after, 2)) << c.input;
        EXPECT_EQ(m[3].str(), withComma(before > 0 ? (before - after) / before * 100 : 0, 1));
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
