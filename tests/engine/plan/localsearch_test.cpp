#include "entitytable.h"
#include "localsearch.h"
#include "testutil.h"
#include "travel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Random LINEs in a square of side `side` whose corner is the start point.
std::string randomLines(int count, double side, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(0, side);
    std::vector<std::string> lines = {"0", "SECTION", "2", "ENTITIES"};
    for (int i = 0; i < count; ++i)
        lines.insert(lines.end(), {"0", "LINE", "8", "0", "10", num(at(rng)), "20", num(at(rng)),
                                   "11", num(at(rng)), "21", num(at(rng))});
    lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
    return crlf(lines);
}

} // namespace

// The search prices its moves in doubles, where hops of about 1e-161 have squares among
// the subnormals with one or two digits left: it takes moves that travel further. The
// exact travel decides, so the result is never longer than the chain it was given.
TEST(LocalSearch, NeverLongerThanTheChainWhereDoublesMisprice)
{
    const double start[3] = {0, 0, 0};
    for (unsigned seed = 1; seed <= 8; ++seed) {
        EntityTable table;
        sortBytes(randomLines(400, 1e-161, seed), table);
        const std::vector<std::int32_t> chain = chainOrder(table);
        std::vector<std::int32_t> improved = chain;
        improveChain(table, improved, start, nullptr);
        EXPECT_LE(travelOf(table, improved, {}), travelOf(table, chain, {})) << "seed " << seed;
    }
}
