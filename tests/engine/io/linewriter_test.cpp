#include "linewriter.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Writes through a LineWriter into a file in memory and returns its bytes.
template <typename Write> std::string written(Write write)
{
    const int fd = memfd_create("out", 0);
    LineWriter out;
    out.attach(fd);
    write(out);
    EXPECT_TRUE(out.flush());
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return bytes;
}

// The line rules as plainly as they can be said: every CR is dropped, every
// LF becomes CR LF; at the end, an unended last line gets its end and an odd
// number of lines an empty one.
std::string reference(const std::string &in, bool atEnd = true)
{
    std::string out;
    std::size_t lines = 0;
    bool open = false;
    for (char c : in) {
        if (c == '\n') {
            out += "\r\n";
            ++lines;
            open = false;
        } else {
            if (c != '\r') out += c;
            open = true;
        }
    }
    if (!atEnd) return out;
    if (open) {
        out += "\r\n";
        ++lines;
    }
    if (lines % 2) out += "\r\n";
    return out;
}

// Feeds the input to a copier in pieces cut at the given places.
std::string copied(const std::string &in, const std::vector<std::size_t> &cuts)
{
    return written([&](LineWriter &out) {
        LineCopier copier(out);
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            copier.feed(in.data() + at, cut - at);
            at = cut;
        }
        copier.feed(in.data() + at, in.size() - at);
        copier.finish();
    });
}

} // namespace

TEST(LineWriter, EachLineEndsInCrLf)
{
    const std::string big(3u << 20, 'b'); // larger than the buffer: written directly
    EXPECT_EQ(written([&](LineWriter &out) {
                  out.writeLine("0");
                  out.writeLine("");
                  out.writeRaw("raw\r\n");
                  out.writeLine(big);
                  out.writeLine("LINE");
              }),
              "0\r\n\r\nraw\r\n" + big + "\r\nLINE\r\n");
}

TEST(LineWriter, FlushWritesWhatIsBuffered)
{
    TempDir dir;
    const int fd = open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    LineWriter out;
    out.attach(fd);
    out.writeLine("a");
    EXPECT_EQ(readFile(dir.path("out")), ""); // still in the buffer
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(readFile(dir.path("out")), "a\r\n");
    EXPECT_TRUE(out.flush()); // nothing more to write
    EXPECT_EQ(readFile(dir.path("out")), "a\r\n");
    close(fd);
}

TEST(LineWriter, FailingDescriptorIsReported)
{
    struct Case {
        const char *name;
        int fd;
    } cases[] = {
        {"full device", open("/dev/full", O_WRONLY)},
        {"read-only descriptor", open("/dev/null", O_RDONLY)},
    };
    for (const Case &c : cases) {
        ASSERT_GE(c.fd, 0) << c.name;
        for (bool large : {false, true}) {
            LineWriter out;
            out.attach(c.fd);
            out.writeLine(large ? std::string(2u << 20, 'x') : "a");
            out.writeLine("b"); // after a failure, later lines change nothing
            EXPECT_FALSE(out.flush()) << c.name;
            EXPECT_TRUE(out.failed()) << c.name;
        }
        close(c.fd);
    }
}

// The copier writes the same bytes as the line rules, however its input is cut
// into pieces and wherever the line ends fall against its 32-byte blocks.
TEST(LineCopier, MatchesTheLineRules)
{
    const std::string cases[] = {
        "",
        "a",
        "\n",
        "\r",
        "\r\n",
        "\n\r",
        "a\nb",
        "a\r\nb\r\n",
        "a\rb\nc\n",
        "a\nb\r",
        "a\nb\r\r\n",
        "\r\r\r\n\n\n",
        "x\x1a\ny\n0\x00\n"s,
        std::string(31, 'a') + "\r\n" + std::string(31, 'b') + "\n",
        std::string(32, 'a') + "\r\n" + std::string(30, 'b') + "\r",
        std::string(200, '\n'),
        std::string(200, '\r'),
    };
    for (const std::string &c : cases) {
        EXPECT_EQ(copied(c, {}), reference(c)) << testing::PrintToString(c);
        for (std::size_t cut = 0; cut <= c.size(); ++cut)
            ASSERT_EQ(copied(c, {cut}), reference(c))
                << testing::PrintToString(c) << " cut " << cut;
    }

    std::mt19937 random(7);
    const char alphabet[] = {'\n', '\r', 'a', ' ', '0', 26, 0};
    for (int round = 0; round < 300; ++round) {
        // Mostly short lines with either line end, some with lone CRs; a few
        // inputs larger than the copier's pieces.
        const std::size_t size = round % 50 == 0 ? 600'000 + random() % 1000 : random() % 300;
        const unsigned weight = random() % 4;
        std::string in;
        while (in.size() < size) {
            const unsigned pick = random() % 16;
            if (pick < weight)
                in += alphabet[random() % sizeof alphabet];
            else if (pick < 10)
                in += static_cast<char>('a' + random() % 26);
            else if (pick < 13)
                in += '\n';
            else
                in += "\r\n";
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = random() % 64; at < in.size(); at += 1 + random() % 100)
            cuts.push_back(at);
        const std::string expected = reference(in);
        ASSERT_EQ(copied(in, cuts), expected) << "round " << round;
        ASSERT_EQ(copied(in, {}), expected) << "round " << round;
        for (auto copy : {copyLineBytes, copyLineBytesPlain, copyLineBytesExact}) {
            std::string out(lineBytesRoom(in.size()), '?');
            std::uint64_t lfs = 0;
            const std::size_t used = copy(in.data(), in.size(), out.data(), lfs);
            // The exact copy leaves what follows its output as it was.
            if (copy == copyLineBytesExact) {
                ASSERT_EQ(out.find_first_not_of('?', used), std::string::npos) << "round " << round;
            }
            out.resize(used);
            ASSERT_EQ(out, reference(in, false)) << "round " << round;
            EXPECT_EQ(lfs, static_cast<std::uint64_t>(std::count(in.begin(), in.end(), '\n')));
        }
    }
}
