/*
 * Hands the main loop its pairs, giving a pair left pending once more before reading a new one.
 */
#include "pairstream.h"

#include "linewriter.h"

void WritePair(LineWriter &out, const Pair &pair)
{
    out.writeLine(pair.code);
    out.writeLine(pair.value);
}

bool PairStream::next()
{
    if (pending_) {
        pending_ = false;
        return true;
    }
    if (in_.atEnd()) return false;
    in_.ReadPair(pair_);
    return true;
}
