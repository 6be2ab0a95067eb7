#include "runprogram.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file described as text pieces, each repeated, so that a file of hundreds of
// megabytes is written and checked without ever being held in memory.
struct Piece {
    std::string text;
    std::uint64_t repeat = 1;
};
using Pieces = std::vector<Piece>;

// Produces the bytes of pieces in chunks.
class PieceStream {
public:
    explicit PieceStream(const Pieces &pieces)
    {
        // Short texts are copied in blocks of many repeats: byte by byte is slow unoptimised.
        for (const Piece &p : pieces) {
            const std::uint64_t k = std::min<std::uint64_t>(
                p.repeat, std::max<std::size_t>(1, 65536 / (p.text.size() + 1)));
            std::string block;
            for (std::uint64_t i = 0; i < k; ++i)
                block += p.text;
            pieces_.push_back({block, p.repeat / k});
            pieces_.push_back({p.text, p.repeat % k});
        }
    }

    std::size_t next(char *buf, std::size_t cap)
    {
        std::size_t n = 0;
        while (n < cap && i_ < pieces_.size()) {
            const Piece &p = pieces_[i_];
            if (done_ == p.repeat || p.text.empty()) {
                ++i_;
                done_ = off_ = 0;
                continue;
            }
            std::size_t take = std::min(cap - n, p.text.size() - off_);
            std::memcpy(buf + n, p.text.data() + off_, take);
            n += take;
            off_ += take;
            if (off_ == p.text.size()) {
                off_ = 0;
                ++done_;
            }
        }
        return n;
    }

private:
    Pieces pieces_;
    std::size_t i_ = 0, off_ = 0;
    std::uint64_t done_ = 0;
};

constexpr std::size_t chunk = 8u << 20;

std::uint64_t writePieces(const std::string &path, const Pieces &pieces)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    std::vector<char> buf(chunk);
    PieceStream s(pieces);
    std::uint64_t total = 0;
    for (std::size_t n; (n = s.next(buf.data(), buf.size())) > 0; total += n)
        EXPECT_EQ(::write(fd, buf.data(), n), static_cast<ssize_t>(n));
    ::close(fd);
    return total;
}

// Compares a file with pieces chunk by chunk; the first difference's offset, or -1.
std::int64_t firstDifference(const std::string &path, const Pieces &pieces)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> want(chunk), got(chunk);
    PieceStream s(pieces);
    std::int64_t at = 0;
    for (;;) {
        std::size_t n = s.next(want.data(), want.size());
        std::size_t have = 0;
        for (ssize_t r; have < chunk && (r = ::read(fd, got.data() + have, chunk - have)) > 0;)
            have += static_cast<std::size_t>(r);
        std::size_t common = std::min(n, have);
        if (n != have || std::memcmp(want.data(), got.data(), common) != 0) {
            ::close(fd);
            return at +
                   (std::mismatch(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(common),
                                  got.begin())
                        .first -
                    want.begin());
        }
        if (n == 0) break;
        at += static_cast<std::int64_t>(n);
    }
    ::close(fd);
    return -1;
}

// Runs the batch with criterion 2 from the origin.
ProgramRun runBatch(const std::string &in, const std::string &out)
{
    RunSettings settings;
    settings.env["LC_ALL"] = "C";
    return runProgram({in, out, "2", "0", "0", "0"}, settings);
}

const std::string head = lf({"  0", "SECTION", "  2", "ENTITIES"});
const std::string tail = lf({"  0", "ENDSEC", "  0", "EOF"});


Pieces asWritten(const Pieces &pieces)
{
    Pieces out;
    for (const Piece &p : pieces)
        out.push_back({::asWritten(p.text), p.repeat});
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // shadow memory and quarantine make any bound meaningless
#else
constexpr bool sanitized = false;
#endif

} // namespace

// Huge inputs through the batch: a 200 MB line inside a moving LINE, millions of
// empty lines in and outside a stretch, and a POLYLINE with a million vertices.
// Each is sorted by the rules (nearest entry point to the origin first), and
// the program's memory stays within a small multiple of the input.
TEST(Hostile, HugeInputsSortWithBoundedMemory)
{
    const std::string vertex = lf({"  0", "VERTEX", " 10", "3", " 20", "4"});
    const std::string polyline = lf({"  0", "POLYLINE", " 66", "1", " 70", "1"});
    const std::string seqend = lf({"  0", "SEQEND"});
    struct Case {
        const char *name;
        Pieces input, output; // the output's pieces with LF line ends
    } cases[] = {
        {"200 MB line",
         {{head + lineAt("9") + "  0\nLINE\n  8\n"}, {"x", 200u << 20}, {"\n 10\n1\n" + tail}},
         {{head + "  0\nLINE\n  8\n"}, {"x", 200u << 20}, {"\n 10\n1\n" + lineAt("9") + tail}}},
        {"millions of empty lines",
         {{"\n", 4000000}, {head + lineAt("9") + "  0\nLINE\n 10\n1\n"}, {"\n", 4000000}, {tail}},
         {{"\n", 4000000}, {head + "  0\nLINE\n 10\n1\n"}, {"\n", 4000000}, {lineAt("9") + tail}}},
        {"a million vertices",
         {{head + lineAt("9") + polyline}, {vertex, 1000000}, {seqend + lineAt("1") + tail}},
         {{head + lineAt("1") + polyline}, {vertex, 1000000}, {seqend + lineAt("9") + tail}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
        const std::uint64_t size = writePieces(in, c.input);
        ProgramRun r = runBatch(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(firstDifference(out, asWritten(c.output)), -1);
        if (!sanitized) {
            EXPECT_LT(r.peakKb * 1024.0, 3.0 * static_cast<double>(size) + (64 << 20))
                << "input " << size << " bytes";
        }
    }
}
