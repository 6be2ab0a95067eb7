/*
 * Trims lines and passes pairs between reader, writer and main loop.
 */
#include "pairstream.h"

#include "linewriter.h"

std::string_view trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    // Without the cast, bytes above 127 could be negative and count as blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

void ReadPair(LineReader &in, Pair &pair)
{
    in.readPair(pair);
}

void WritePair(LineWriter &out, const Pair &pair)
{
    out.writeLine(pair.code);
    out.writeLine(pair.value);
}

bool PairStream::next()
{
    // The pending pair is still in pair_, so it is returned even at the end of the input.
    if (pending_) {
        pending_ = false;
        return true;
    }
    if (in_.atEnd()) return false;
    ReadPair(in_, pair_);
    return true;
}
