// The cut curves beyond the five kinds: sheets of SPLINE parts, loose and as INSERTs of one
// block, and large drawings of SPLINEs and of INSERTs, each sorted plain and with its option.
#include "entitytable.h"
#include "planorder.h"
#include "rankfeed.h"
#include "sortrun.h"
#include "travel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

void pair(std::ostream &out, int code, const std::string &value)
{
    out << (code < 10 ? "  " : code < 100 ? " " : "") << code << "\r\n" << value << "\r\n";
}

// A closed cubic SPLINE about (x, y): a rounded outline of half-size r.
void splineOutline(std::ostream &out, double x, double y, double r)
{
    pair(out, 0, "SPLINE");
    pair(out, 8, "0");
    pair(out, 70, "11");
    pair(out, 71, "3");
    for (const char *k : {"0", "0", "0", "0", "1", "2", "3", "4", "4", "4", "4"})
        pair(out, 40, k);
    const double pts[7][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, -0.5}, {1, 0}};
    for (const auto &p : pts) {
        pair(out, 10, num(x + r * p[0]));
        pair(out, 20, num(y + r * p[1]));
        pair(out, 30, "0");
    }
}

void circle(std::ostream &out, double x, double y, double r)
{
    pair(out, 0, "CIRCLE");
    pair(out, 8, "0");
    pair(out, 10, num(x));
    pair(out, 20, num(y));
    pair(out, 40, num(r));
}

void line(std::ostream &out, double x0, double y0, double x1, double y1)
{
    pair(out, 0, "LINE");
    pair(out, 8, "0");
    pair(out, 10, num(x0));
    pair(out, 20, num(y0));
    pair(out, 11, num(x1));
    pair(out, 21, num(y1));
}

// One part: the outline and three holes, written in the worst order (outline first).
void part(std::ostream &out, double x, double y)
{
    splineOutline(out, x, y, 40);
    circle(out, x - 20, y + 5, 5);
    circle(out, x + 18, y - 12, 4);
    circle(out, x + 5, y + 20, 6);
}

void insert(std::ostream &out, const std::string &name, double x, double y, double angle)
{
    pair(out, 0, "INSERT");
    pair(out, 8, "0");
    pair(out, 2, name);
    pair(out, 10, num(x));
    pair(out, 20, num(y));
    pair(out, 50, num(angle));
}

// Built with append: GCC 12 warns falsely about "B" + std::to_string(b).
std::string blockName(int b)
{
    std::string name("B");
    name.append(std::to_string(b));
    return name;
}

std::string written(const std::string &name, const std::string &text)
{
    const std::string path = "/tmp/strivane-bench-" + name + ".dxf";
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Twenty parts in a 5 x 4 grid, in a shuffled order; loose or as INSERTs of one block.
std::string sheet(bool asInserts)
{
    std::ostringstream out;
    std::mt19937 random(7);
    std::vector<int> order(20);
    for (int i = 0; i < 20; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    if (asInserts) {
        pair(out, 0, "SECTION");
        pair(out, 2, "BLOCKS");
        pair(out, 0, "BLOCK");
        pair(out, 8, "0");
        pair(out, 2, "PART");
        pair(out, 70, "0");
        pair(out, 10, "0");
        pair(out, 20, "0");
        part(out, 0, 0);
        pair(out, 0, "ENDBLK");
        pair(out, 0, "ENDSEC");
    }
    pair(out, 0, "SECTION");
    pair(out, 2, "ENTITIES");
    for (int i : order) {
        const double x = 100.0 * (i % 5), y = 100.0 * (i / 5);
        if (asInserts)
            insert(out, "PART", x, y, 0);
        else
            part(out, x, y);
    }
    pair(out, 0, "ENDSEC");
    pair(out, 0, "EOF");
    return written(asInserts ? "sheet-inserts" : "sheet-splines", out.str());
}

// n entities: LINEs, CIRCLEs and a tenth open SPLINEs, scattered.
std::string splineDrawing(int n)
{
    const std::string path = "/tmp/strivane-bench-splines-" + std::to_string(n) + ".dxf";
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(0, 10000);
    pair(out, 0, "SECTION");
    pair(out, 2, "ENTITIES");
    for (int i = 0; i < n; ++i) {
        const double x = at(random), y = at(random);
        if (i % 10 == 0) {
            pair(out, 0, "SPLINE");
            pair(out, 8, "0");
            pair(out, 70, "8");
            pair(out, 71, "3");
            for (const char *k : {"0", "0", "0", "0", "1", "1", "1", "1"})
                pair(out, 40, k);
            for (int c = 0; c < 4; ++c) {
                pair(out, 10, num(x + 3 * c));
                pair(out, 20, num(y + (c % 2 ? 4 : 0)));
                pair(out, 30, "0");
            }
        } else if (i % 2) {
            line(out, x, y, x + 5, y + 2);
        } else {
            circle(out, x, y, 3);
        }
    }
    pair(out, 0, "ENDSEC");
    pair(out, 0, "EOF");
    return path;
}

// n INSERTs of 100 blocks, each a frame with holes and lines.
std::string insertDrawing(int n)
{
    const std::string path = "/tmp/strivane-bench-inserts-" + std::to_string(n) + ".dxf";
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(13);
    std::uniform_real_distribution<double> at(0, 20000), turn(0, 360);
    pair(out, 0, "SECTION");
    pair(out, 2, "BLOCKS");
    for (int b = 0; b < 100; ++b) {
        pair(out, 0, "BLOCK");
        pair(out, 8, "0");
        pair(out, 2, blockName(b));
        pair(out, 70, "0");
        pair(out, 10, "0");
        pair(out, 20, "0");
        circle(out, 2 + b % 5, 3, 1);
        line(out, 0, 0, 8, 0);
        circle(out, 6, 5, 1.5);
        line(out, 8, 0, 8, 8);
        pair(out, 0, "ENDBLK");
    }
    pair(out, 0, "ENDSEC");
    pair(out, 0, "SECTION");
    pair(out, 2, "ENTITIES");
    for (int i = 0; i < n; ++i)
        insert(out, blockName(i % 100), at(random), at(random), turn(random));
    pair(out, 0, "ENDSEC");
    pair(out, 0, "EOF");
    return path;
}

// The sheets: each hole before its outline, and the machine's travel against the greedy
// chain under the same inner-first rule by the plain scans, over every curve.
void BM_CurveSheet(benchmark::State &state)
{
    const bool asInserts = state.range(0) != 0;
    const std::string in = sheet(asInserts);
    SortSettings settings;
    settings.keepPoints = false;
    settings.plan.curves = true;
    settings.plan.innerFirst = true;
    settings.plan.blocks = asInserts;
    settings.gatherCuts = true;
    EntityTable table;
    for (auto _ : state)
        if (!sortDxf(in, "/tmp/strivane-bench-sheet.out.dxf", settings, table).ok()) {
            state.SkipWithError("sort failed");
            return;
        }
    // The loose sheet: the plain scans' greedy chain over the same table.
    double ratio = 1;
    if (!asInserts) {
        RankFeed ranks;
        ranks.reset(static_cast<std::size_t>(table.anzpoly));
        orderPlannedPlain(table, SortCriterion::LastPart, {}, settings.plan, ranks);
        std::vector<std::int32_t> greedy;
        for (std::int32_t k = 0; k < table.anzpoly; ++k) {
            RankFeed::Reader reader(ranks);
            greedy.push_back(reader.entryAt(static_cast<std::size_t>(k)));
        }
        ratio = static_cast<double>(travelInRankOrder(table, {}) / machineTravelOf(table, greedy, {}));
    }
    // Each part: its outline's rank above those of its three holes.
    int holesFirst = 1;
    // As INSERTs the four are the block's own, ordered inside it.
    for (std::int32_t i = 0; i + 3 < (asInserts ? 4 : table.anzpoly); i += 4)
        for (int k = 1; k <= 3; ++k)
            holesFirst &= table.polys[i + k].nr < table.polys[i].nr;
    state.counters["travel"] = static_cast<double>(travelInRankOrder(table, {}));
    state.counters["before"] = static_cast<double>(travelInFileOrder(table, {}));
    state.counters["vsGreedy"] = ratio;
    state.counters["holesFirst"] = holesFirst;
}
BENCHMARK(BM_CurveSheet)->Arg(0)->Arg(1)->ArgNames({"inserts"})->Unit(benchmark::kMillisecond);

// Large drawings sorted plain and with the option that sorts their curves: the ratio of the
// two times is the figure.
void sortTimed(benchmark::State &state, const std::string &in, const SortSettings &settings)
{
    EntityTable table;
    for (auto _ : state)
        if (!sortDxf(in, "/tmp/strivane-bench-curves.out.dxf", settings, table).ok()) {
            state.SkipWithError("sort failed");
            return;
        }
    state.counters["entities"] = table.anzpoly;
    std::remove("/tmp/strivane-bench-curves.out.dxf");
}

void BM_SplineDrawing(benchmark::State &state)
{
    SortSettings settings;
    settings.keepPoints = false;
    settings.plan.curves = state.range(1) != 0;
    sortTimed(state, splineDrawing(static_cast<int>(state.range(0))), settings);
}
BENCHMARK(BM_SplineDrawing)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->ArgNames({"n", "curves"})
    ->Unit(benchmark::kMillisecond);

void BM_InsertDrawing(benchmark::State &state)
{
    SortSettings settings;
    settings.keepPoints = false;
    settings.plan.blocks = state.range(1) != 0;
    sortTimed(state, insertDrawing(static_cast<int>(state.range(0))), settings);
}
BENCHMARK(BM_InsertDrawing)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->ArgNames({"n", "blocks"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
