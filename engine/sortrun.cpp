#include "sortrun.h"

#include "capture.h"
#include "entitytable.h"
#include "outputfile.h"
#include "pairstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The ENTITIES flag follows the sections: it changes only at the name pair
// right after 0/SECTION, and 0/ENDSEC clears it.
class SectionTracker {
public:
    bool inEntities() const { return inEntities_; }
    void handle(const Pair &pair)
    {
        std::string_view code = pair.codeKey;
        if (afterSection_ && code == "2") inEntities_ = pair.valueKey == "ENTITIES";
        const bool groupZero = code == "0";
        std::string_view value = pair.valueKey;
        afterSection_ = groupZero && value == "SECTION";
        if (groupZero && value == "ENDSEC") inEntities_ = false;
    }

private:
    bool inEntities_ = false;
    bool afterSection_ = false;
};

// One main loop for both passes: onEntity gets each sortable entity's kind with
// its start pair current, onOther every other pair.
template <class OnEntity, class OnOther>
void runPass(PairStream &stream, OnEntity &&onEntity, OnOther &&onOther)
{
    SectionTracker sections;
    while (stream.next()) {
        const Pair &pair = stream.current();
        sections.handle(pair);
        if (sections.inEntities()) {
            if (auto kind = startKind(pair)) {
                onEntity(*kind);
                continue;
            }
        }
        onOther(pair);
    }
}

// The input is read twice, so it must be a regular file. O_NONBLOCK keeps a
// FIFO from blocking the open; it means nothing for a regular file.
int openInput(const std::string &path, struct stat &st)
{
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// pread that is not cut short by a signal.
ssize_t readAt(int fd, char *to, std::size_t n, std::uint64_t offset)
{
    ssize_t got;
    do {
        got = pread(fd, to, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the open input is still the file that was first opened, unchanged.
bool unchanged(int fd, const struct stat &first)
{
    struct stat now {};
    return fstat(fd, &now) == 0 && sameFile(first, now);
}

} // namespace

const char *sortErrorText(SortError error)
{
    switch (error) {
    case SortError::OpenInput:
        return "Konnte folgende Datei nicht öffnen: ";
    case SortError::CreateOutput:
        return "Konnte folgende Datei nicht erstellen: ";
    case SortError::ReadInput:
        return "Konnte folgende Datei nicht lesen: ";
    case SortError::WriteOutput:
        return "Konnte folgende Datei nicht schreiben: ";
    case SortError::None:
        break;
    }
    return "";
}

SortResult sortDxf(const std::string &inputPath, const std::string &outputPath,
                   const SortSettings &settings, EntityTable &table)
{
    struct stat first {};
    int inFd = openInput(inputPath, first);
    if (inFd < 0) return {SortError::OpenInput, inputPath};
    LineReader reader;
    reader.attach(inFd);

    OutputFile output;
    if (!output.create(outputPath, inFd)) return {SortError::CreateOutput, outputPath};

    table.reset();
    table.keepLines = settings.keepLines;
    // Where each stretch lies in the input, for the second pass.
    struct Span {
        std::uint64_t start, end;
    };
    ChunkedVector<Span> stretches;
    {
        PairStream stream(reader);
        runPass(
            stream,
            [&](EntityKind kind) {
                Span &span = stretches.emplaceBack();
                span.start = stream.current().offset;
                CaptureEntity(table, kind, stream);
                span.end = stream.hasPending() ? stream.current().offset : reader.offset();
            },
            [](const Pair &) {});
    }
    const std::uint64_t inputEnd = reader.offset();
    if (reader.failed() || !unchanged(inFd, first)) return {SortError::ReadInput, inputPath};

    orderEntities(table, settings.criterion, settings.start);
    if (settings.afterOrdering) settings.afterOrdering();

    // Slot k receives the lines of the entry ranked k.
    std::vector<std::int32_t> byRank(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        std::int32_t nr = table.polys[i].nr;
        if (nr >= 0 && nr < table.anzpoly) byRank[static_cast<std::size_t>(nr)] = i;
    }
    struct stat second {};
    inFd = openInput(inputPath, second);
    if (inFd < 0) return {SortError::OpenInput, inputPath};
    reader.attach(inFd);
    if (!sameFile(first, second)) return {SortError::ReadInput, inputPath};

    LineWriter writer;
    writer.attach(output.fd());
    bool readOk = true;
    std::vector<char> buf(1u << 20);
    // Copies input bytes under the line rules; a failed or short read clears readOk.
    auto copy = [&](LineCopier &copier, std::uint64_t from, std::uint64_t to) {
        while (readOk && from < to) {
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - from));
            ssize_t got = readAt(inFd, buf.data(), want, from);
            if (got <= 0) {
                readOk = false; // a read error, or the input got shorter
                break;
            }
            copier.feed(buf.data(), static_cast<std::size_t>(got));
            from += static_cast<std::uint64_t>(got);
        }
    };
    // Without the lines in memory, the raw stretches of the next slots are
    // gathered into a window: one sweep in file order with large reads fills it,
    // where reading each slot on its own would cost a system call per entity.
    // An eighth of the input, at least 16 MB: eight sweeps at most, for memory
    // well under one and a half times the input.
    const std::uint64_t windowBytes = std::max<std::uint64_t>(16u << 20, inputEnd / 8);
    std::vector<char> window;
    std::int64_t windowEnd = 0;
    std::size_t windowAt = 0;
    auto stretchOf = [&](std::int64_t slot) -> Span {
        std::int32_t entry = byRank[static_cast<std::size_t>(slot)];
        return entry < 0 ? Span{0, 0} : stretches[static_cast<std::size_t>(entry)];
    };
    auto loadWindow = [&](std::int64_t from) {
        struct Piece {
            std::uint64_t start, size, dest;
        };
        std::vector<Piece> pieces;
        std::uint64_t total = 0;
        std::int64_t to = from;
        for (; to < table.anzpoly; ++to) {
            const Span span = stretchOf(to);
            const std::uint64_t size = span.end - span.start;
            if (to > from && total + size > windowBytes) break;
            pieces.push_back({span.start, size, total});
            total += size;
        }
        window.resize(static_cast<std::size_t>(total));
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece &a, const Piece &b) { return a.start < b.start; });
        std::uint64_t chunkStart = 0, chunkEnd = 0; // the part of the input in buf
        for (const Piece &piece : pieces) {
            for (std::uint64_t done = 0; done < piece.size && readOk;) {
                const std::uint64_t pos = piece.start + done;
                if (pos < chunkStart || pos >= chunkEnd) {
                    ssize_t got = readAt(inFd, buf.data(), buf.size(), pos);
                    if (got <= 0) {
                        readOk = false; // a read error, or the input got shorter
                        break;
                    }
                    chunkStart = pos;
                    chunkEnd = pos + static_cast<std::uint64_t>(got);
                }
                const std::uint64_t n = std::min(piece.size - done, chunkEnd - pos);
                std::memcpy(window.data() + piece.dest + done, buf.data() + (pos - chunkStart), n);
                done += n;
            }
        }
        windowEnd = to;
        windowAt = 0;
        return readOk;
    };
    auto writeSlot = [&](std::int64_t slot) {
        if (slot >= table.anzpoly) return;
        std::int32_t entry = byRank[static_cast<std::size_t>(slot)];
        if (entry < 0) return;
        if (table.keepLines) {
            writer.writeRaw(table.code(entry));
            return;
        }
        if (slot >= windowEnd && !loadWindow(slot)) return;
        const Span &span = stretches[static_cast<std::size_t>(entry)];
        const std::uint64_t size = span.end - span.start;
        // A stretch is whole lines, but for one that runs to the end of the input,
        // which finish() completes as the capture would.
        LineCopier lines(writer);
        lines.feed(window.data() + windowAt, static_cast<std::size_t>(size));
        lines.finish();
        windowAt += static_cast<std::size_t>(size);
    };
    if (settings.pairwiseSecondPass) {
        std::int64_t slot = 0;
        PairStream stream(reader);
        runPass(
            stream,
            [&](EntityKind kind) {
                SkipEntity(kind, stream);
                writeSlot(slot++);
            },
            [&](const Pair &pair) { WritePair(writer, pair); });
        // A different number of slots means the input changed between the passes.
        readOk = !reader.failed() && slot == table.anzpoly;
    } else {
        // Everything between the stretches is copied under the line rules, and
        // each stretch's place gets the lines of the entity ranked for it.
        LineCopier copier(writer);
        std::uint64_t at = 0;
        for (std::size_t k = 0; k < stretches.size() && readOk; ++k) {
            copy(copier, at, stretches[k].start);
            writeSlot(static_cast<std::int64_t>(k));
            at = stretches[k].end;
        }
        copy(copier, at, inputEnd);
        copier.finish();
    }
    if (!readOk || !unchanged(inFd, first)) return {SortError::ReadInput, inputPath};
    if (!writer.flush() || !output.commit()) return {SortError::WriteOutput, outputPath};
    return {};
}
