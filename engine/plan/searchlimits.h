#pragma once

#include <cstddef>
#include <cstdint>

// How far the local search of --improve looks: every bound on its moves in one place, so
// that a benchmark can show what each one buys. The defaults are what --improve uses.
struct SearchLimits {
    // Candidates per point, nearest first; fewer on large chains, where their data no
    // longer stay in cache and the looks cost more than they find.
    std::size_t neighbours = 8;
    std::size_t neighboursOnLargeChains = 6;
    std::int64_t largeChain = 1 << 18;
    // The longest run Or-opt carries elsewhere, kept in its direction or turned round.
    std::int64_t longestRun = 3;
    // The longest run a 2-opt move turns round while the chain is linked; longer ones are
    // found in sweeps over places.
    std::int64_t longestReversal = 32;
    // Whether those 2-opt moves also make each new hop by turning the run on its other
    // side, as the moves by places do.
    bool bothEnds = false;
    // Sweeps of long reversals at most, and the share of the chain one must turn for the
    // next to be made: fewer than nodes >> sweepStopShift ends them.
    int reversalSweeps = 64;
    // Rounds of long reversals by places, each followed by the local moves from the nodes
    // it turned; sweeps make one.
    int rounds = 4;
    // Chains up to this many nodes have their reversals made one at a time by places first,
    // and are kicked; the longest run that is not plain walked to price it there. The
    // sweeps then find the longer ones.
    std::int64_t placeReversalsUpTo = 1 << 18;
    std::int64_t longestPlaceWalk = 1 << 10;
    // Sequences of up to this many reversals by places on runs of plain nodes, of Lin and
    // Kernighan's kind, tried on the places as the ones before would leave them, where a
    // single reversal does not gain; 1 for single ones. Breadth as lkBreadth.
    int placeDepth = 3;
    int sweepStopShift = 14;
    // Moves per node that one round of local moves may make: every move gains, and the
    // bound keeps rounding from cycling it.
    std::int64_t movesPerNode = 64;
    // Sequences of reversals of Lin and Kernighan's kind: how many at most (none keeps to
    // single 2-opt moves), the candidates tried at the first, second and later steps, and
    // the longest run one turns round.
    int lkDepth = 0;
    std::size_t lkBreadth[3] = {5, 3, 2};
    std::int64_t lkLongest = 1000;
    // Kicks per node after the local moves settle: a double bridge of two short runs near
    // each other, repaired by the local moves from its ends and undone unless the whole
    // gains. None turns the kicked search off.
    double kicksPerNode = 2;
    std::int64_t mostKicks = 15000;
    // The candidates the repair of a kick looks at, of the neighbours.
    std::size_t kickNeighbours = 16;
    // The longest run a kick swaps; -1 for kicks between three nodes found by short walks
    // through the candidates, however far apart along the chain.
    std::int64_t longestKick = 10;
    // A chain up to placeReversalsUpTo whose nodes are all plain, or turn round with their
    // run, has its own search on places (plainroute.h), in place of the moves above: a kick there costs a few
    // microseconds. Its kicks a node, and at most; the longest run a kick swaps; the
    // longest run of places its moves turn round (the repairs need long ones too). No kicks
    // leave such chains to the search above.
    double plainKicksPerNode = 8;
    std::int64_t mostPlainKicks = 150000;
    std::int64_t plainLongestKick = 50;
    std::int64_t plainLongest = 1 << 16;
    // Where some of those nodes turn round (and the rest are plain), their reversals gain
    // more often and cost more: kicks a node there, and the longest run of places a
    // kick's repair turns.
    double turningKicksPerNode = 1;
    std::int64_t turningRepairLongest = 1000;
    // Plain chains up to this many nodes also have the search above, and keep the shorter.
    std::int64_t bothSearchesUpTo = 2000;

    // Chains longer than stretchesFrom, without containment or entries to turn, may have
    // the moves above on the whole linked chain and then the whole search in stretches of
    // stretchLength on every core, in stretchRounds rounds whose cuts lie half a stretch
    // apart. Off (no length): on the 1M mix it bought less than its time.
    std::int64_t stretchesFrom = 1 << 18;
    std::int64_t stretchLength = 0;
    int stretchRounds = 2;
    // Chains longer than stretchesFrom, as above, may instead be cut by the plane: a grid of
    // tiles of about tileNodes nodes each (by the drawing's extent and the count alone),
    // the chain's nodes of each tile searched on every core from the border with the tile
    // before to the one with the next, the tiles walked row by row to and fro; kept where
    // shorter than the chain. 0 leaves it off.
    std::int64_t tileNodes = 90000;
    // Whether the tiles' chain is first searched in stretches from one tile's middle (along
    // the chain) to the next's, each holding one border, all at once, before the moves over
    // the whole chain; by places in stretches up to the second bound. Off: on the 1M mix
    // shorter (0.765 of greedy against 0.776) but slower.
    bool tileBorderStretches = false;
    std::int64_t borderPlaceReversalsUpTo = 0;

    // Upper bounds of the fields whose values size arrays on the stack.
    static constexpr std::size_t mostNeighbours = 16;
    static constexpr std::int64_t mostRun = 16;

    std::size_t neighboursFor(std::int64_t nodes) const
    {
        const std::size_t k = nodes > largeChain ? neighboursOnLargeChains : neighbours;
        return k < 1 ? 1 : k > mostNeighbours ? mostNeighbours : k;
    }
    std::int64_t runLimit() const
    {
        return longestRun < 1 ? 1 : longestRun > mostRun ? mostRun : longestRun;
    }
};
