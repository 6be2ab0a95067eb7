#pragma once

#include "linereader.h"
#include "pair.h"

#include <cstdint>
#include <string>
#include <string_view>

class LineWriter;

void WritePair(LineWriter &out, const Pair &pair);

// The pair stream of one pass: reading with the pending pair.
class PairStream {
public:
    explicit PairStream(LineReader &in) : in_(in) {}

    // Next pair for the main loop: the pending one if set, else a new one.
    // False when the input is at its end and nothing is pending.
    bool next();
    // Reads one more pair inside an entity; false when the input is at its end.
    bool readInside()
    {
        if (in_.atEnd()) return false;
        in_.ReadPair(pair_);
        allCrLf_ = allCrLf_ && pair_.crlf;
        allLf_ = allLf_ && pair_.lf;
        ++runPairs_;
        return true;
    }
    void setPending() { pending_ = true; }
    // Whether every pair read since the current one, itself included, was CR LF only,
    // or bare LF only; and how many pairs that run holds.
    void startCrLfRun()
    {
        allCrLf_ = pair_.crlf;
        allLf_ = pair_.lf;
        runPairs_ = 1;
    }
    bool allCrLf() const { return allCrLf_; }
    bool allLf() const { return allLf_; }
    std::uint64_t runPairs() const { return runPairs_; }
    bool hasPending() const { return pending_; }

    Pair &current() { return pair_; }
    LineReader &reader() { return in_; }

private:
    LineReader &in_;
    Pair pair_;
    bool pending_ = false;
    bool allCrLf_ = false, allLf_ = false;
    std::uint64_t runPairs_ = 0;
};
