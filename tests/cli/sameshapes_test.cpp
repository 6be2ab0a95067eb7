#include "runprogram.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The independent reader: python3-ezdxf, as Debian installs it.
constexpr const char *python = "/usr/bin/python3";

bool readerThere()
{
    return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0;
}

std::vector<std::string> corpusDrawings()
{
    std::vector<std::string> found;
    if (!fs::exists(STRIVANE_CORPUS_DIR)) return found;
    for (const auto &e : fs::recursive_directory_iterator(STRIVANE_CORPUS_DIR)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".dxf") found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct Options {
    const char *name;
    std::vector<std::string> args; // options, then the criterion
};

// The test's listing names the set, not its bytes.
[[maybe_unused]] void PrintTo(const Options &o, std::ostream *os)
{
    *os << o.name;
}

const Options optionSets[] = {
    {"Reverse", {"--reverse", "1"}},
    {"ReverseImproveInnerFirst", {"--reverse", "--improve", "--inner-first", "1"}},
    {"BestStartInnerFirst", {"--best-start", "--inner-first", "1"}},
    {"AllByLayerNeverWorse",
     {"--reverse", "--best-start", "--improve", "--by-layer", "--never-worse", "1"}},
    {"ReverseBestStartOrigin", {"--reverse", "--best-start", "2"}},
    {"Join", {"--join", "1"}},
    {"JoinWideByLayer", {"--join", "--join-tolerance", "0,5", "--by-layer", "1"}},
    {"CurvesBlocksInnerFirst", {"--curves", "--blocks", "--inner-first", "1"}},
    {"CurvesReverseImprove", {"--curves", "--reverse", "--improve", "1"}},
    {"Plan", {"--plan", "1"}},
    {"PlanLeftEdge", {"--plan", "3"}},
};

class SameShapes : public testing::TestWithParam<Options> {};

} // namespace

// Every corpus drawing sorted under the options is, to the independent reader, the same
// curves as its input up to direction and start, each entity with its handle and every
// group outside its vertex data, everything else unchanged.
TEST_P(SameShapes, CorpusDrawingsUnderTheOptions)
{
    const std::vector<std::string> drawings = corpusDrawings();
    if (drawings.empty()) GTEST_SKIP() << "no corpus";
    if (!readerThere()) GTEST_SKIP() << "python3-ezdxf fehlt";
    TempDir dir;
    std::vector<std::string> check{python, std::string(STRIVANE_TEST_DATA_DIR) + "/../cli/sameshapes.py"};
    int k = 0;
    for (const std::string &in : drawings) {
        const std::string out = dir.path("out" + std::to_string(k++) + ".dxf");
        std::vector<std::string> args = GetParam().args;
        const std::string criterion = args.back();
        args.pop_back();
        args.insert(args.end(), {in, out, criterion, "3", "4", "0"});
        const ProgramRun run = runProgram(args);
        ASSERT_EQ(run.status, 0) << in << ": " << run.err;
        check.insert(check.end(), {in, out});
    }
    const ProgramRun checked = runCommand(check);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Options, SameShapes, testing::ValuesIn(optionSets),
                         [](const auto &param) { return std::string(param.param.name); });
