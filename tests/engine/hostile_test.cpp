#include "entitytable.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct BatchRun {
    int status = -1;
    long peakKb = 0; // the child's peak resident set
    std::string err;
};

// Runs the batch with criterion 2 from the origin. wait4 gives this one child's
// peak, where getrusage(RUSAGE_CHILDREN) would keep the largest of all runs so far.
BatchRun runBatch(const std::string &in, const std::string &out, const std::string &errPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        setenv("LC_ALL", "C", 1);
        execl(STRIVANE_BINARY, STRIVANE_BINARY, in.c_str(), out.c_str(), "2", "0", "0", "0",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    BatchRun r;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.peakKb = usage.ru_maxrss;
    }
    r.err = readFile(errPath);
    return r;
}

std::string line(const std::string &x)
{
    return lf({"  0", "LINE", " 10", x, " 20", "0"});
}
const std::string head = lf({"  0", "SECTION", "  2", "ENTITIES"});
const std::string tail = lf({"  0", "ENDSEC", "  0", "EOF"});

// What the program makes of LF-only text: CR dropped, every line ending in CR LF.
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

Pieces asWritten(const Pieces &pieces)
{
    Pieces out;
    for (const Piece &p : pieces)
        out.push_back({asWritten(p.text), p.repeat});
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
         {{head + line("9") + "  0\nLINE\n  8\n"}, {"x", 200u << 20}, {"\n 10\n1\n" + tail}},
         {{head + "  0\nLINE\n  8\n"}, {"x", 200u << 20}, {"\n 10\n1\n" + line("9") + tail}}},
        {"millions of empty lines",
         {{"\n", 4000000}, {head + line("9") + "  0\nLINE\n 10\n1\n"}, {"\n", 4000000}, {tail}},
         {{"\n", 4000000}, {head + "  0\nLINE\n 10\n1\n"}, {"\n", 4000000}, {line("9") + tail}}},
        {"a million vertices",
         {{head + line("9") + polyline}, {vertex, 1000000}, {seqend + line("1") + tail}},
         {{head + line("1") + polyline}, {vertex, 1000000}, {seqend + line("9") + tail}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.path("in.dxf"), out = dir.path("out.dxf");
        const std::uint64_t size = writePieces(in, c.input);
        BatchRun r = runBatch(in, out, dir.path("err"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(firstDifference(out, asWritten(c.output)), -1);
        if (!sanitized) {
            EXPECT_LT(r.peakKb * 1024.0, 3.0 * static_cast<double>(size) + (64 << 20))
                << "input " << size << " bytes";
        }
    }
}

// Random bytes of every value but 26, NULs included, before the ENTITIES section
// stay in place line for line; inside a LINE's stretch they move with it.
TEST(Hostile, BinaryJunkIsContent)
{
    std::mt19937 random(6);
    std::string junk(1u << 20, '\0');
    for (char &b : junk) {
        b = static_cast<char>(random() & 0xff);
        if (b == 26) b = 27;
    }
    // Whole lines, an even number of them, so that the pairs after the junk stay pairs.
    junk += '\n';
    if (std::count(junk.begin(), junk.end(), '\n') % 2) junk += '\n';
    std::string inside = junk;
    // No junk line may read as group 0 (which would end the stretch) or group 10.
    std::replace(inside.begin(), inside.end(), '0', '1');

    EXPECT_EQ(sortBytes(junk + head + line("9") + line("1") + tail, SortCriterion::Origin),
              asWritten(junk + head + line("1") + line("9") + tail));
    // The junk LINE has no point, so its entry point is the origin and it comes first.
    EXPECT_EQ(sortBytes(head + line("9") + "  0\nLINE\n" + inside + tail, SortCriterion::Origin),
              asWritten(head + "  0\nLINE\n" + inside + line("9") + tail));
}

// NUL is a control character: the trim removes it at both ends of a line, so a
// NUL-padded name counts, while a NUL inside a name spoils it. Lines keep their NULs.
TEST(Hostile, NulBytes)
{
    using namespace std::string_literals;
    const std::string padded = "\0  0\0\n\0LINE\0\0\n 10\n1\n"s;
    const std::string spoiled = "  0\nLI\0NE\n 10\n0\n"s;
    const std::string nulHead = "  0\nSECTION\n\0  2\nENTITIES\0\n"s;
    EntityTable table;
    EXPECT_EQ(
        sortBytes(nulHead + line("9") + padded + spoiled + tail, table, SortCriterion::Origin),
        asWritten(nulHead + padded + line("9") + spoiled + tail));
    EXPECT_EQ(table.anzpoly, 2);

    EXPECT_EQ(sortBytes(std::string(1000, '\0')), asWritten(std::string(1000, '\0') + "\n\n"));
}
