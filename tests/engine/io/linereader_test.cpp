#include "linereader.h"
#include "pairstream.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

struct ReadBack {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> offsets; // of each pair
    bool crlf = true;                   // every pair was CR LF only
};

// Reads bytes through a file pair by pair, the way both passes do.
ReadBack readAll(const std::string &bytes, std::uint64_t from = 0,
                 std::uint64_t expected = LineReader::unknownSize)
{
    TempDir dir;
    writeFile(dir.path("in"), bytes);
    const int fd = open(dir.path("in").c_str(), O_RDONLY);
    LineReader reader;
    if (from > 0)
        reader.attachAt(fd, from, expected);
    else
        reader.attach(fd, expected);
    ReadBack got;
    Pair pair;
    while (!reader.atEnd()) {
        reader.ReadPair(pair);
        got.lines.emplace_back(pair.code);
        got.lines.emplace_back(pair.value);
        got.offsets.push_back(pair.offset);
        got.crlf = got.crlf && pair.crlf;
        EXPECT_EQ(pair.codeKey, trim(pair.code));
        EXPECT_EQ(pair.valueKey, trim(pair.value));
    }
    EXPECT_FALSE(reader.failed());
    if (from > 0) close(fd);
    return got;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(LineReader, LineEnds)
{
    // Each input also runs with 40 bytes of pairs behind it, which takes the
    // reader's shortcut for short pairs instead of its general way.
    const std::string behind = "10\n" + std::string(36, 'z') + "\n";
    const Lines behindLines = {"10", std::string(36, 'z')};
    struct Case {
        const char *name;
        std::string in;
        Lines lines;
        bool crlf;
    } cases[] = {
        {"lf", "a\nb\n", {"a", "b"}, false},
        {"cr lf", "a\r\nb\r\n", {"a", "b"}, true},
        {"mixed ends", "a\r\nb\n", {"a", "b"}, false},
        {"lone cr inside a line", "a\rx\nb\n", {"ax", "b"}, false},
        {"crs before lf", "a\r\r\nb\r\n", {"a", "b"}, false},
        {"empty lines", "\r\n\n", {"", ""}, false},
        {"empty cr lf lines", "\r\n\r\n", {"", ""}, true},
        {"bytes pass", "\xff\x00\x01\n \t\n"s, {"\xff\x00\x01"s, " \t"}, false},
    };
    for (const Case &c : cases) {
        ReadBack got = readAll(c.in);
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.crlf, c.crlf) << c.name;
        Lines both = c.lines;
        both.insert(both.end(), behindLines.begin(), behindLines.end());
        got = readAll(c.in + behind);
        EXPECT_EQ(got.lines, both) << c.name << " with input behind";
        EXPECT_EQ(got.offsets, (std::vector<std::uint64_t>{0, c.in.size()})) << c.name;
    }
}

TEST(LineReader, EndOfInput)
{
    struct Case {
        const char *name;
        std::string in;
        Lines lines;
    } cases[] = {
        {"empty input", "", {}},
        {"last line without its end", "a\nb", {"a", "b"}},
        {"odd line count reads an empty value", "a\nb\nc\n", {"a", "b", "c", ""}},
        {"cr at the very end", "a\nb\r", {"a", "b"}},
        {"byte 26 ends the input", "a\nb\x1a\nc\nd\n", {"a", "b"}},
        {"byte 26 first", "\x1a\na\nb\n", {}},
        {"only a line end", "\n", {"", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAll(c.in).lines, c.lines) << c.name;
}

TEST(LineReader, LinesAcrossBufferBorders)
{
    // The buffer holds 1 MB: pairs of every length straddle its border, and a
    // line longer than the buffer makes it grow.
    std::string in;
    Lines lines;
    for (std::size_t k = 0; in.size() < (5u << 20); ++k) {
        std::string line(k % 97, static_cast<char>('a' + k % 26));
        if (k % 5 == 0) line += '\r'; // every fifth line ends in CR LF
        in += line + "\n";
        if (k % 5 == 0) line.pop_back();
        lines.push_back(line);
        if (k == 30000) {
            lines.push_back(std::string(3u << 20, 'L'));
            in += lines.back() + "\r\n";
        }
    }
    if (lines.size() % 2) lines.emplace_back();
    // A buffer sized for what is expected grows when the input holds more.
    for (std::uint64_t expected : {LineReader::unknownSize, std::uint64_t(in.size()),
                                   std::uint64_t(100), std::uint64_t(0)}) {
        const ReadBack got = readAll(in, 0, expected);
        ASSERT_EQ(got.lines.size(), lines.size()) << expected;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(got.lines[i], lines[i]) << "line " << i << ", expected " << expected;
    }
}

TEST(LineReader, PositionalReadingFromAnOffset)
{
    const ReadBack got = readAll("xx\nyy\n0\nLINE\n", 6);
    EXPECT_EQ(got.lines, (Lines{"0", "LINE"}));
    EXPECT_EQ(got.offsets, (std::vector<std::uint64_t>{6}));
}

TEST(LineReader, ReadErrorIsReported)
{
    TempDir dir;
    LineReader reader;
    reader.attach(open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY)); // read() fails on a folder
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.failed());
}
