/*
 * Times the DXF sort with Google Benchmark at several sizes and measures the length of travel in
 * the orders it produces. Inputs are generated before the timed loops; drawings and circle sheets
 * stay in /tmp under a name made from their size, and captured tables live in static maps, so
 * benchmarks of one size share them. Some benchmarks run the whole sort from file to file, others
 * only the ordering or the chain improvement on a captured table. Travel ratios are computed after
 * the loops, so they add nothing to the measured time.
 */
#include "dxfgen.h"
#include "entitytable.h"
#include "linereference.h"
#include "localsearch.h"
#include "ordering.h"
#include "plainorder.h"
#include "rankfeed.h"
#include "sortrun.h"
#include "travel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// Each size is generated once and kept in /tmp for later runs.
std::string drawing(std::size_t n)
{
    // The name holds nothing but the size, so a file left by an earlier run is taken as it is.
    // After a change to the generator the old files must be deleted before the change shows in the
    // results.
    std::string path = "/tmp/strivane-bench-" + std::to_string(n) + ".dxf";
    if (!std::filesystem::exists(path)) {
        // Written under another name and renamed only when complete, so that an interrupted run
        // leaves no half-written drawing that the next run would accept as finished.
        std::string part = path + ".part";
        // An empty path is the sign of failure that the callers test for before they sort.
        if (!writeGeneratedDxf(part, n)) return {};
        std::filesystem::rename(part, path);
    }
    return path;
}

// Tables captured from the generated drawings, shared by the ordering benchmarks.
EntityTable *capturedTable(std::size_t n)
{
    // The map owns the tables until the program ends. It holds them by pointer, so a table handed
    // out stays where it is when other sizes are added.
    static std::map<std::size_t, std::unique_ptr<EntityTable>> tables;
    auto &table = tables[n];
    if (!table) {
        table = std::make_unique<EntityTable>();
        std::string path = drawing(n);
        // The sort is run here for the table it fills, so its written output goes to /dev/null.
        if (path.empty() || !sortDxf(path, "/dev/null", {}, *table).ok()) return nullptr;
    }
    return table.get();
}

// Both counters are rates: the library multiplies the value by the number of iterations and
// divides by the elapsed time. With 100,000 entities, 10 iterations in 2 seconds show as 500,000
// entities a second, so callers pass the amount for a single iteration.
void setCounters(benchmark::State &state, double entities, double bytes)
{
    state.counters["entities"] =
        benchmark::Counter(entities, benchmark::Counter::kIsIterationInvariantRate);
    // Callers that read no file in their loop pass 0 and get no MB counter. The unit is 10^6
    // bytes, not 2^20.
    if (bytes > 0)
        state.counters["MB"] =
            benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole batch sort, criterion 1 from (0, 0, 0): both passes, ordering, writing.
void BM_SortDxf(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string in = drawing(n);
    std::string out = "/tmp/strivane-bench-" + std::to_string(n) + ".out.dxf";
    // The drawing is made above, before the loop, so a first run that has to generate it reports
    // the same kind of time as later ones.
    if (in.empty()) {
        state.SkipWithError("cannot write the drawing");
        return;
    }
    SortSettings settings;
    settings.keepPoints = false; // as the batch keeps them, without a preview
    EntityTable table;
    for (auto _ : state) {
        if (!sortDxf(in, out, settings, table).ok()) {
            state.SkipWithError("sort failed");
            // SkipWithError only marks the run as failed; the return is what leaves the function
            // before counters are set from a sort that did not finish.
            return;
        }
    }
    setCounters(state, static_cast<double>(n), static_cast<double>(std::filesystem::file_size(in)));
    std::remove(out.c_str());
}
// UseRealTime bases the rates and the choice of iteration count on elapsed time. By default the
// library goes by the CPU time of the main thread, which misses waiting for files and work done in
// other threads.
BENCHMARK(BM_SortDxf)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both orderings share this body so that they are measured on the same table with the same setup;
// Plain picks the call at compile time and adds no branch to the loop.
template <bool Plain> void orderingBenchmark(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    // The second benchmark argument is cast without a check, so the registrations below must pass
    // only numbers that are valid criteria.
    const auto criterion = static_cast<SortCriterion>(state.range(1));
    EntityTable *table = capturedTable(n);
    if (!table) {
        state.SkipWithError("cannot capture the drawing");
        return;
    }
    for (auto _ : state) {
        // A new feed for each iteration, so that no ranks of the previous one are left in it. Its
        // construction and reset are therefore part of the time, equally for both orderings.
        RankFeed ranks;
        ranks.reset(n);
        if constexpr (Plain)
            orderPlain(*table, criterion, {}, ranks);
        else
            orderEntities(*table, criterion, {}, ranks);
        // Nothing reads the ranks afterwards; this keeps the compiler from treating the work that
        // fills them as unneeded.
        benchmark::DoNotOptimize(ranks);
    }
    // No bytes are passed, because the loop works on a table in memory.
    setCounters(state, static_cast<double>(n), 0);
}

// The ordering alone, on tables captured from the generated drawings.
void BM_OrderFast(benchmark::State &state)
{
    orderingBenchmark<false>(state);
}
void BM_OrderPlain(benchmark::State &state)
{
    orderingBenchmark<true>(state);
}

// Criterion 1 is run at three sizes to show growth, and the other two criteria only at the
// largest.
BENCHMARK(BM_OrderFast)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 2})
    ->Args({1'000'000, 3})
    ->ArgNames({"n", "criterion"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Quadratic: 100k entities take tens of seconds, so one iteration each.
BENCHMARK(BM_OrderPlain)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->ArgNames({"n", "criterion"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole batch sort under a cut plan, beside the plain sort of the same drawing in the
// same run: time against the plain sort's, and travel against the greedy chain's.
// plan: 1 --improve, 2 --inner-first, 3 both, 4 --by-layer --improve, 5 --reverse --improve,
// 6 --join --reverse --best-start, 7 --plan.
void BM_SortPlanned(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto variant = state.range(1);
    std::string in = drawing(n);
    std::string out = "/tmp/strivane-bench-" + std::to_string(n) + ".plan.dxf";
    if (in.empty()) {
        state.SkipWithError("cannot write the drawing");
        return;
    }
    // Both settings start from the same base, so the runs differ in the plan alone.
    SortSettings plain;
    plain.keepPoints = false;
    SortSettings planned = plain;
    // The flags are decoded from the plan number listed above. Number 5 gives improve and reverse;
    // 6 gives reverse, join and bestStart without improve; 7 sets every flag here except byLayer.
    // A new number above 7 would also get reverse, join and bestStart through the >= tests.
    planned.plan.improve = variant == 1 || variant == 3 || variant == 4 || variant == 5 || variant == 7;
    planned.plan.innerFirst = variant == 2 || variant == 3 || variant == 7;
    planned.plan.byLayer = variant == 4;
    planned.plan.reverse = variant >= 5;
    planned.plan.join = planned.plan.bestStart = variant >= 6;
    planned.plan.neverWorse = variant == 7;
    // The same rules with only the improvement taken away, so that travel_vs_greedy shows what
    // improve adds and not what the other flags cost.
    SortSettings greedy = planned;
    greedy.plan.improve = false;
    EntityTable table, reference;
    double plainSeconds = 0, plannedSeconds = 0;
    for (auto _ : state) {
        // The plain sort runs in every iteration beside the planned one, so both meet the same
        // state of the machine. It is kept out of the benchmark's own time by the pause, and the
        // two clocks read here supply the ratio between them.
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!sortDxf(in, out, plain, reference).ok()) state.SkipWithError("sort failed");
        plainSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        const auto t1 = std::chrono::steady_clock::now();
        if (!sortDxf(in, out, planned, table).ok()) state.SkipWithError("sort failed");
        plannedSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    // The plain sort and the greedy chain under the same rules, once, for the travel ratios.
    const StartPoint start;
    sortDxf(in, out, plain, reference);
    // Must be taken now, because the next sort may fill reference again with the greedy chain.
    const long double plainTravel = travelInRankOrder(reference, start);
    // Without improve the planned sort is already the greedy one and this is skipped. The
    // reference then still holds the plain sort, and both travel ratios have the same divisor.
    if (planned.plan.improve) sortDxf(in, out, greedy, reference);
    // Below 1 means less travel than the reference: 900 against 1,000 gives 0.9.
    state.counters["travel_vs_greedy"] =
        static_cast<double>(travelInRankOrder(table, start) / travelInRankOrder(reference, start));
    state.counters["travel_vs_plain"] =
        static_cast<double>(travelInRankOrder(table, start) / plainTravel);
    // The total of all iterations on both sides, so 3 seconds planned against 2 seconds plain
    // gives 1.5. The two counters after it are means per iteration.
    state.counters["time_vs_plain"] = plannedSeconds / plainSeconds;
    state.counters["plain_s"] = plainSeconds / static_cast<double>(state.iterations());
    state.counters["planned_s"] = plannedSeconds / static_cast<double>(state.iterations());
    setCounters(state, static_cast<double>(n), static_cast<double>(std::filesystem::file_size(in)));
    std::remove(out.c_str());
}
// One iteration each, since every iteration holds two whole sorts and two more may follow the
// loop.
BENCHMARK(BM_SortPlanned)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Args({100'000, 2})
    ->Args({1'000'000, 2})
    ->Args({100'000, 3})
    ->Args({100'000, 4})
    ->Args({100'000, 5})
    ->Args({1'000'000, 6})
    ->Args({100'000, 7})
    ->Args({1'000'000, 7})
    ->ArgNames({"n", "plan"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A sheet of plates exploded into LINE and ARC pieces under --plan, against the same sheet
// unexploded under --inner-first --improve --best-start: travel and time.
void BM_ExplodedPlates(benchmark::State &state)
{
    const auto plates = static_cast<std::size_t>(state.range(0));
    const std::string base = "/tmp/strivane-bench-plates-" + std::to_string(plates);
    const std::string exploded = base + ".dxf", whole = base + ".whole.dxf", out = base + ".out.dxf";
    // Both sheets are written anew on every run and not looked up in /tmp, so a change to the
    // generator takes effect at once. Only the last argument differs, which keeps the plates the
    // same in number.
    if (!writePlateSheet(exploded, plates, true) || !writePlateSheet(whole, plates, false)) {
        state.SkipWithError("cannot write the sheets");
        return;
    }
    SortSettings plan;
    plan.keepPoints = false;
    // Together these two lines set the six flags that number 7 sets in BM_SortPlanned; the two
    // places have to change together if they are to go on measuring the same plan.
    plan.plan.innerFirst = plan.plan.improve = plan.plan.neverWorse = true;
    plan.plan.join = plan.plan.reverse = plan.plan.bestStart = true;
    SortSettings unexploded = plan;
    // Starting from a copy, this leaves innerFirst, improve and bestStart on.
    unexploded.plan.join = unexploded.plan.reverse = unexploded.plan.neverWorse = false;
    EntityTable table, reference;
    for (auto _ : state)
        if (!sortDxf(exploded, out, plan, table).ok()) state.SkipWithError("sort failed");
    // Outside the loop, so the time reported is that of the exploded sheet alone; the whole sheet
    // serves only for its travel.
    sortDxf(whole, out, unexploded, reference);
    const StartPoint start;
    state.counters["travel_vs_unexploded"] =
        static_cast<double>(travelInRankOrder(table, start) / travelInRankOrder(reference, start));
    // The rate counts 16 entities for a plate, so 1,000 plates count as 16,000. The factor has to
    // follow the generator if the pieces of a plate change.
    setCounters(state, static_cast<double>(plates * 16), static_cast<double>(std::filesystem::file_size(exploded)));
    std::remove(out.c_str());
}
BENCHMARK(BM_ExplodedPlates)
    ->Arg(1'000)
    ->Arg(10'000)
    ->ArgNames({"plates"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// n LINEs under --reverse --improve against the reference of greedy with flipping and 2-opt.
void BM_ReversedLines(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string in = "/tmp/strivane-bench-lines-" + std::to_string(n) + ".dxf";
    const std::string out = in + ".out.dxf";
    if (!writeLineSheet(in, n)) {
        state.SkipWithError("cannot write the sheet");
        return;
    }
    SortSettings settings;
    settings.keepPoints = false;
    settings.plan.reverse = settings.plan.improve = true;
    EntityTable table;
    for (auto _ : state)
        if (!sortDxf(in, out, settings, table).ok()) state.SkipWithError("sort failed");
    std::vector<RefLine> lines;
    // The lines are handed over in table order, not by rank, so the reference starts from the
    // input and not from the route it is compared with.
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const tpoly p = table.asWritten(i);
        lines.push_back({p.reinx, p.reiny, p.rausx, p.rausy});
    }
    // Timed by hand, because the reference runs after the loop and would otherwise not appear in
    // the results.
    const auto t0 = std::chrono::steady_clock::now();
    const double reference = referenceLineTravel(lines, 0, 0);
    state.counters["reference_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Above 1 means that the sort travels further than the reference.
    state.counters["travel_vs_reference"] =
        static_cast<double>(travelInRankOrder(table, StartPoint{})) / reference;
    setCounters(state, static_cast<double>(n), static_cast<double>(std::filesystem::file_size(in)));
    std::remove(out.c_str());
}
BENCHMARK(BM_ReversedLines)
    ->Arg(20'000)
    ->ArgNames({"lines"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A sheet of n circles in a 1000 x 1000 square, generated once and kept in /tmp.
std::string circleSheet(std::size_t n)
{
    // Kept by size alone like the drawings, so a change to the sheet's side or to the generator
    // needs the old files deleted.
    std::string path = "/tmp/strivane-bench-circles-" + std::to_string(n) + ".dxf";
    if (!std::filesystem::exists(path)) {
        std::string part = path + ".part";
        // The side of 1000 is repeated as 1000.0 * 1000.0 in the estimates of BM_CircleRoute and
        // BM_SearchLimits; all three must agree or the ratios to the estimate mean nothing.
        if (!writeCircleSheet(part, n, 1000)) return {};
        std::filesystem::rename(part, path);
    }
    return path;
}

// The greedy chain and --improve on circle sheets, whose entry equals exit: travel against
// the estimate of the shortest route through n uniform points of a square of area A,
// 0.7124 sqrt(n A), and time against the plain sort of the same sheet.
void BM_CircleRoute(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string in = circleSheet(n);
    std::string out = "/tmp/strivane-bench-circles-" + std::to_string(n) + ".out.dxf";
    if (in.empty()) {
        state.SkipWithError("cannot write the sheet");
        return;
    }
    SortSettings plain;
    plain.keepPoints = false;
    SortSettings improved = plain;
    improved.plan.improve = true;
    // One table for each order, because both are needed together after the loop for the travel
    // ratios. They hold the result of the last iteration.
    EntityTable greedyTable, improvedTable;
    double plainSeconds = 0, improvedSeconds = 0;
    for (auto _ : state) {
        // Pausing leaves only the improved sort in the benchmark's own time. The library also
        // chooses the iteration count by that time, so a run takes longer than its report
        // suggests.
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!sortDxf(in, out, plain, greedyTable).ok()) state.SkipWithError("sort failed");
        plainSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        const auto t1 = std::chrono::steady_clock::now();
        if (!sortDxf(in, out, improved, improvedTable).ok()) state.SkipWithError("sort failed");
        improvedSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    const StartPoint start;
    // For 10,000 circles this is 0.7124 * sqrt(10^10) = 71,240. The formula describes large n; on
    // small sheets the border of the square weighs more, so ratios are best compared at the same
    // n.
    const double bhh = 0.7124 * std::sqrt(static_cast<double>(n) * 1000.0 * 1000.0);
    const double greedy = static_cast<double>(travelInRankOrder(greedyTable, start));
    const double better = static_cast<double>(travelInRankOrder(improvedTable, start));
    const auto runs = static_cast<double>(state.iterations());
    // The first ratio places the greedy chain against the estimate, the second the improved one,
    // and the third is their quotient: 1.25 and 1.0 give 0.8.
    state.counters["greedy_vs_bhh"] = greedy / bhh;
    state.counters["improve_vs_bhh"] = better / bhh;
    state.counters["travel_vs_greedy"] = better / greedy;
    state.counters["plain_s"] = plainSeconds / runs;
    state.counters["improve_s"] = improvedSeconds / runs;
    state.counters["time_vs_plain"] = improvedSeconds / plainSeconds;
    std::remove(out.c_str());
}
BENCHMARK(BM_CircleRoute)
    ->Arg(1'000)
    ->Arg(5'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What each of the search's limits buys: the greedy chain of a circle sheet improved
// under the standard limits and under each changed alone, against the estimate.
struct LimitsVariant {
    // Shown as the label of the run, since the benchmark's own name carries only the index.
    const char *name;
    // Applied to freshly constructed limits, so an entry names just what it changes and "standard"
    // changes nothing. A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(SearchLimits &);
};
// The position in this array is the "limits" argument in the benchmark's name. New entries belong
// at the end if filters and older results by number are to stay valid.
const LimitsVariant limitsVariants[] = {
    {"standard", [](SearchLimits &) {}},
    {"neighbours 5", [](SearchLimits &l) { l.neighbours = l.neighboursOnLargeChains = 5; }},
    {"neighbours 10", [](SearchLimits &l) { l.neighbours = l.neighboursOnLargeChains = 10; }},
    {"runs of 1", [](SearchLimits &l) { l.longestRun = 1; }},
    {"runs of 6", [](SearchLimits &l) { l.longestRun = 6; }},
    {"short reversals of 8", [](SearchLimits &l) { l.longestReversal = 8; }},
    {"short reversals of 256", [](SearchLimits &l) { l.longestReversal = 256; }},
    {"short reversals on both sides", [](SearchLimits &l) { l.bothEnds = true; }},
    {"single reversals by places", [](SearchLimits &l) { l.placeDepth = 1; }},
    {"sequences of 5 by places", [](SearchLimits &l) { l.placeDepth = 5; }},
    {"sequences of 5 by places, no kicks",
     [](SearchLimits &l) {
         l.placeDepth = 5;
         l.kicksPerNode = 0;
     }},
    {"one round", [](SearchLimits &l) { l.rounds = 1; }},
    {"8 rounds", [](SearchLimits &l) { l.rounds = 8; }},
    {"sweeps, no kicks (as before)", [](SearchLimits &l) { l.placeReversalsUpTo = 0; }},
    {"sweeps to the end, no kicks",
     [](SearchLimits &l) {
         l.placeReversalsUpTo = 0;
         l.sweepStopShift = 62;
         l.reversalSweeps = 1000;
     }},
    {"4 moves a node", [](SearchLimits &l) { l.movesPerNode = 4; }},
    {"no kicks", [](SearchLimits &l) { l.kicksPerNode = 0; }},
    {"kicks 0.5 a node", [](SearchLimits &l) { l.kicksPerNode = 0.5; l.mostKicks = 1 << 30; }},
    {"kicks 2 a node, no cap", [](SearchLimits &l) { l.mostKicks = 1 << 30; }},
    {"kicks 8 a node, no cap",
     [](SearchLimits &l) {
         l.kicksPerNode = 8;
         // Far above what the sheets ask for: 8 for each of 100,000 nodes would be 800,000,
         // against 1,073,741,824 here.
         l.mostKicks = 1 << 30;
     }},
    {"kicks of runs to 30", [](SearchLimits &l) { l.longestKick = 30; }},
    {"kicks by walks", [](SearchLimits &l) { l.longestKick = -1; }},
    {"kicks by walks, 8 a node, no cap",
     [](SearchLimits &l) {
         l.longestKick = -1;
         l.kicksPerNode = 8;
         l.mostKicks = 1 << 30;
     }},
    {"kicks repaired by 5 neighbours", [](SearchLimits &l) { l.kickNeighbours = 5; }},
    {"kicks repaired by 4 neighbours, 4 a node", [](SearchLimits &l) { l.kickNeighbours = 4; l.kicksPerNode = 4; l.mostKicks = 1 << 30;}},
    {"kicks of runs to 3", [](SearchLimits &l) { l.longestKick = 3; }},
    {"sequences of 3", [](SearchLimits &l) { l.lkDepth = 3; l.lkLongest = 50; }},
    {"sequences of 5", [](SearchLimits &l) { l.lkDepth = 5; l.lkLongest = 50; }},
    {"sequences of 3, runs to 1000", [](SearchLimits &l) { l.lkDepth = 3; }},
    {"kicks on the linked chain, none by places", [](SearchLimits &l) { l.plainKicksPerNode = 0; }},
    {"plain kicks 2 a node", [](SearchLimits &l) { l.plainKicksPerNode = 2; }},
    {"plain kicks 16 a node", [](SearchLimits &l) { l.plainKicksPerNode = 16; }},
    {"plain kicks, no cap", [](SearchLimits &l) { l.mostPlainKicks = 1 << 30; }},
    {"plain kicks of runs to 10", [](SearchLimits &l) { l.plainLongestKick = 10; }},
    {"plain kicks of runs to 100", [](SearchLimits &l) { l.plainLongestKick = 100; }},
    {"plain moves turn at most 1,000", [](SearchLimits &l) { l.plainLongest = 1000; }},
    {"plain moves turn at most 262,144", [](SearchLimits &l) { l.plainLongest = 1 << 18; }},
};

void BM_SearchLimits(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const LimitsVariant &variant = limitsVariants[state.range(1)];
    state.SetLabel(variant.name);
    // Keeps the plain sort of each size for all the variants, so that every one of them starts
    // from the same greedy chain.
    static std::map<std::size_t, EntityTable> tables;
    EntityTable &table = tables[n];
    // An empty table marks a size that has not been captured yet.
    if (table.anzpoly == 0) {
        SortSettings plain;
        plain.keepPoints = false;
        const std::string in = circleSheet(n);
        if (in.empty() || !sortDxf(in, "/dev/null", plain, table).ok()) {
            state.SkipWithError("cannot capture the sheet");
            return;
        }
    }
    std::vector<std::int32_t> greedy(static_cast<std::size_t>(table.anzpoly));
    // Turns ranks into a sequence: nr gives the place of entity i, counted from 0. Ranks 2, 0, 1
    // for entities 0, 1, 2 give the chain 1, 2, 0. The ranks must be a permutation of 0 to anzpoly
    // - 1, or places would be left at 0 or written outside.
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        greedy[static_cast<std::size_t>(table.polys[i].nr)] = i;
    SearchLimits limits;
    variant.change(limits);
    const double origin[3] = {0, 0, 0};
    std::vector<std::int32_t> order;
    for (auto _ : state) {
        // The improvement works in place, so each iteration has to begin from the greedy chain
        // again; otherwise the second would find a chain already improved. The copy is within the
        // measured time.
        order = greedy;
        improveChain(table, order, origin, nullptr, nullptr, limits);
    }
    const StartPoint start;
    const double bhh = 0.7124 * std::sqrt(static_cast<double>(n) * 1000.0 * 1000.0);
    // Uses the order of the last iteration. The travel is taken from that sequence, not from the
    // ranks in the table, which still describe the greedy chain.
    state.counters["vs_bhh"] = static_cast<double>(travelOf(table, order, start)) / bhh;
    state.counters["vs_greedy"] =
        static_cast<double>(travelOf(table, order, start) / travelOf(table, greedy, start));
}
// Pairs every size with every variant. The count comes from the array, so an added entry is run
// without a change here.
void limitsArguments(benchmark::internal::Benchmark *b)
{
    for (std::int64_t n : {5'000, 20'000, 100'000})
        for (std::int64_t v = 0; v < static_cast<std::int64_t>(std::size(limitsVariants)); ++v)
            b->Args({n, v});
}
BENCHMARK(BM_SearchLimits)
    ->Apply(limitsArguments)
    ->ArgNames({"n", "limits"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
