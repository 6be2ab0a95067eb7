/*
 * Sorts each drawing found under the corpus directory by three criteria and checks every result
 * against an expectation built here from the input alone. The input is first brought to the form
 * the sort writes, then each entry's stretch is swapped for the one whose rank equals its slot.
 * Once the plain run matches that expectation, its output and ranks become the reference for runs
 * with other settings. Drawings without entries must come out as their normalized lines.
 */
#include "entitytable.h"
#include "pairstream.h"
#include "sortvariants.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A missing directory gives an empty list, which makes the test skip instead of fail. Extensions
// are compared in lower case, so "PART.DXF" is taken too.
std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    if (!fs::exists(STRIVANE_CORPUS_DIR)) return files;
    for (const auto &e : fs::recursive_directory_iterator(STRIVANE_CORPUS_DIR)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".dxf") files.push_back(e.path().string());
    }
    // Directory iteration has no fixed order; sorting makes runs report failures in the same
    // order.
    std::sort(files.begin(), files.end());
    return files;
}

// The input's lines as the program reads them, written with CR LF, plus the
// offset of the first ENTITIES section name.
std::string normalized(const std::string &input, std::size_t &entitiesAt)
{
    // Everything from the first byte 26 on is dropped; without one, find gives npos and substr
    // keeps the whole text.
    std::string text = input.substr(0, input.find('\x1a'));
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t e = text.find('\n', pos);
        std::string l = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        l.erase(std::remove(l.begin(), l.end(), '\r'), l.end());
        lines.push_back(l);
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    // Lines come in pairs of code and value, so an odd count gets an empty last value. This also
    // keeps lines[i + 1] below in range.
    if (lines.size() % 2) lines.push_back("");
    std::string out;
    entitiesAt = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only even indexes are codes, so a value reading "2" can't match. The offset is that of
        // the code line: after "  0" and "SECTION" with CR LF it is 5 + 9 = 14.
        if (i % 2 == 0 && entitiesAt == std::string::npos && trim(lines[i]) == "2" &&
            trim(lines[i + 1]) == "ENTITIES")
            entitiesAt = out.size();
        out += lines[i] + "\r\n";
    }
    return out;
}

} // namespace

// Every corpus drawing under every criterion: the output is the input with its
// stretches permuted by rank and every other line in place, and a second run
// gives the same bytes.
TEST(Corpus, SortedCopiesMoveOnlyTheStretches)
{
    auto files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << STRIVANE_CORPUS_DIR;
    int sorted = 0;
    for (const std::string &file : files) {
        std::string input = readFile(file);
        std::size_t entitiesAt = 0;
        const std::string lines = normalized(input, entitiesAt);
        for (auto criterion :
             {SortCriterion::LastPart, SortCriterion::Origin, SortCriterion::LeftEdge}) {
            EntityTable table;
            std::string out = sortBytes(input, table, criterion, {10, 20, 0});
            if (table.anzpoly == 0) {
                EXPECT_EQ(out, lines) << file;
                continue;
            }
            ASSERT_NE(entitiesAt, std::string::npos) << file;
            // The inverse of the ranks: nr values 2, 0, 1 give byRank 1, 2, 0, so slot 0 receives
            // entry 1. The check below refuses a rank out of range or given twice, which makes the
            // ranks a full permutation.
            std::vector<std::int32_t> byRank(table.anzpoly, -1);
            for (int i = 0; i < table.anzpoly; ++i) {
                int nr = table.polys[i].nr;
                ASSERT_TRUE(nr >= 0 && nr < table.anzpoly && byRank[nr] < 0) << file;
                byRank[nr] = i;
            }
            std::string expected;
            std::size_t pos = 0;
            for (int k = 0; k < table.anzpoly; ++k) {
                // Starting no earlier than ENTITIES keeps equal text in a section before it from
                // matching; starting at pos lets identical stretches match one after another. This
                // relies on the table being in file order.
                std::size_t at = lines.find(table.code(k), std::max(pos, entitiesAt));
                ASSERT_NE(at, std::string::npos) << file << " stretch " << k;
                expected += lines.substr(pos, at - pos);
                expected += table.code(byRank[k]);
                // Steps over the stretch that stood here in the input, whose length may differ
                // from the one put in its place.
                pos = at + table.code(k).size();
            }
            expected += lines.substr(pos);
            ASSERT_EQ(out, expected) << file << " criterion " << int(criterion);

            // Without the lines kept, the slots are copied from the input again; a
            // second pass pair by pair, a first pass in two halves, one without points
            // and small slot batches all write what the plain run writes.
            struct Variant {
                bool pairwise;
                std::uint64_t splitFrom;
                bool keepPoints;
                std::uint64_t batchBytes;
            } variants[] = {{false, SortTuning{}.splitFirstPassFrom, true, 0},
                            {true, SortTuning{}.splitFirstPassFrom, true, 0},
                            {false, 0, false, 0},
                            {false, 0, true, 2000},
                            {false, 0, true, 20000},
                            {true, 0, true, 1}};
            for (const Variant &v : variants) {
                TempDir dir;
                SortSettings lean;
                lean.criterion = criterion;
                lean.start = {10, 20, 0};
                lean.keepPoints = v.keepPoints;
                SortVariant way;
                way.pairwiseSecondPass = v.pairwise;
                way.tuning.splitFirstPassFrom = v.splitFrom;
                way.tuning.slotBatchBytes = v.batchBytes;
                EntityTable again;
                ASSERT_TRUE(sortDxfWith(file, dir.path("lean.dxf"), lean, way, again).ok());
                ASSERT_EQ(readFile(dir.path("lean.dxf")), out)
                    << file << " pairwise " << v.pairwise << " split " << v.splitFrom;
                ASSERT_EQ(again.anzpoly, table.anzpoly) << file;
                for (int i = 0; i < table.anzpoly; ++i)
                    ASSERT_EQ(again.polys[i].nr, table.polys[i].nr) << file << " entry " << i;
            }
            EXPECT_EQ(sortBytes(input, criterion, {10, 20, 0}), out) << file << " second run";
            ++sorted;
        }
    }
    // Counts pairs of drawing and criterion, at most three a drawing, so at least 34 drawings with
    // entries are needed to pass.
    EXPECT_GT(sorted, 100);
}
