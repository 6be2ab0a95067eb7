/*
 * Runs whole sorts on real files for the tests: the input bytes go into a scratch folder as
 * in.dxf, sortDxfWith writes out.dxf, and its bytes are read back before the folder is removed.
 * The caller owns the table that the run fills, so ranks and lines can still be examined
 * afterwards. The small text builders supply the input and the CR LF form that output is compared
 * with.
 */
#include "testutil.h"

#include "sortvariants.h"

#include "entitytable.h"
#include "sortrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "strivane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer of our own.
    char *made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir_ = made;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure instead of throwing, which would end the
    // process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that can't be opened yields an empty string here, not an error.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sortBytes(const std::string &input, EntityTable &table, SortCriterion criterion,
                      StartPoint start, bool pairwise)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), input);
    SortSettings settings;
    settings.criterion = criterion;
    settings.start = start;
    SortVariant reference;
    reference.pairwiseSecondPass = pairwise;
    reference.keepLines = true; // the tests look at each entity's lines
    SortResult r = sortDxfWith(dir.path("in.dxf"), dir.path("out.dxf"), settings, reference, table);
    // ASSERT_TRUE needs a void function; this one returns the bytes, so it records the failure and
    // goes on.
    EXPECT_TRUE(r.ok()) << "error " << static_cast<int>(r.error) << ": " << r.path;
    return readFile(dir.path("out.dxf"));
}

std::string sortBytes(const std::string &input, SortCriterion criterion, StartPoint start,
                      bool pairwise)
{
    EntityTable table;
    return sortBytes(input, table, criterion, start, pairwise);
}

std::string lf(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

std::string crlf(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\r\n";
    return s;
}

std::string lineAt(const std::string &x)
{
    return lf({"  0", "LINE", " 10", x, " 20", "0"});
}

std::string asWritten(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::size_t openDescriptors()
{
    std::size_t n = 0;
    // The iterator's own descriptor is counted too, so compare two counts rather than rely on one.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void sortWith(PlanSorted &run, const std::string &input, SortCriterion criterion,
              const PlanOptions &plan, const SortWay &way)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), input);
    SortSettings settings;
    settings.criterion = criterion;
    settings.start = way.start;
    settings.plan = plan;
    SortVariant reference;
    reference.plainOrdering = way.plain;
    reference.keepLines = way.keepLines;
    run.result = sortDxfWith(dir.path("in.dxf"), dir.path("out.dxf"), settings, reference, run.table);
    // A failure returns from here only: output and ranks keep their earlier contents and the
    // caller carries on.
    ASSERT_TRUE(run.result.ok());
    run.output = readFile(dir.path("out.dxf"));
    run.ranks.clear();
    for (int i = 0; i < run.table.anzpoly; ++i)
        run.ranks.push_back(run.table.polys[i].nr);
}

void sortWith(PlanSorted &run, const std::string &input, SortCriterion criterion,
              const PlanOptions &plan, bool plain)
{
    SortWay way;
    way.plain = plain;
    sortWith(run, input, criterion, plan, way);
}

std::vector<std::int32_t> chainOrder(const EntityTable &table)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly));
    // Inverts the ranks: nr values 2, 0, 1 give the order 1, 2, 0. They must be a permutation of 0
    // to anzpoly - 1, since each is used as an unchecked index.
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        order[static_cast<std::size_t>(table.polys[i].nr)] = i;
    return order;
}
