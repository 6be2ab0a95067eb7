#include "sortrun.h"

#include "capture.h"
#include "entitytable.h"
#include "firstpass.h"
#include "linereader.h"
#include "linewriter.h"
#include "outputfile.h"
#include "pairstream.h"
#include "passloop.h"
#include "rankfeed.h"
#include "secondpass.h"

#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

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

// The ordering the settings ask for, its ranks into the feed.
void orderFor(EntityTable &table, const SortSettings &settings, RankFeed &ranks)
{
    if (settings.plainOrdering) {
        orderPlain(table, settings.criterion, settings.start);
        ranks.completeFrom(table);
        return;
    }
    orderEntities(table, settings.criterion, settings.start, &ranks);
}

// The output is written on a second thread while the ordering searches: slot k
// needs only the ranks up to k.
void orderBesideWriter(EntityTable &table, const SortSettings &settings, RankFeed &ranks,
                       SlotWriter &slots)
{
    std::exception_ptr writeFailure;
    std::thread writing;
    try {
        writing = std::thread([&] {
            try {
                slots.writeAll();
            } catch (...) {
                writeFailure = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the ordering first, then the output.
    }
    // Should the ordering throw, the writer is stopped before the stack goes.
    struct Join {
        RankFeed &ranks;
        std::thread &thread;
        bool ordered = false;
        void now()
        {
            if (thread.joinable()) thread.join();
        }
        ~Join()
        {
            if (!ordered) ranks.abort();
            now();
        }
    } join{ranks, writing};
    orderFor(table, settings, ranks);
    join.ordered = true;
    // The redraw needs the table's ranks now; else they wait until the writer needs
    // no more help.
    if (settings.afterOrdering) {
        ranks.copyToTable(table);
        settings.afterOrdering();
    }
    // This thread is free now: it gathers the writer's next windows and helps with
    // its sweeps, and ranks the table while the writer writes the last.
    if (writing.joinable())
        slots.gatherAhead();
    else
        slots.writeAll();
    if (!settings.afterOrdering) ranks.copyToTable(table);
    join.now();
    if (writeFailure) std::rethrow_exception(writeFailure);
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
    table.keepPoints = settings.keepPoints;
    ChunkedVector<Stretch> stretches;
    const FirstPassResult captured = captureInput(inFd, static_cast<std::uint64_t>(first.st_size),
                                                  table, stretches, settings.splitFirstPassFrom);
    const std::uint64_t inputEnd = captured.inputEnd;
    if (!captured.readOk || !unchanged(inFd, first)) return {SortError::ReadInput, inputPath};

    struct stat second {};
    inFd = openInput(inputPath, second);
    if (inFd < 0) return {SortError::OpenInput, inputPath};
    reader.attach(inFd);
    if (!sameFile(first, second)) return {SortError::ReadInput, inputPath};

    LineWriter writer;
    writer.attach(output.fd());
    if (output.temporary()) writer.startWriteback();
    RankFeed ranks;
    ranks.reset(static_cast<std::size_t>(table.anzpoly));
    SlotWriter slots(inFd, writer, table, stretches, ranks, inputEnd, settings.slotWindowBytes);
    bool readOk = true;
    if (settings.pairwiseSecondPass) {
        orderFor(table, settings, ranks);
        ranks.copyToTable(table);
        if (settings.afterOrdering) settings.afterOrdering();
        std::int64_t slot = 0;
        PairStream stream(reader);
        runPass(
            stream,
            [&](EntityKind kind) {
                SkipEntity(kind, stream);
                slots.writeSlot(slot++);
            },
            [&](const Pair &pair) { WritePair(writer, pair); });
        // A different number of slots means the input changed between the passes.
        readOk = slots.readOk() && !reader.failed() && slot == table.anzpoly;
    } else {
        orderBesideWriter(table, settings, ranks, slots);
        readOk = slots.readOk();
    }
    if (!readOk || !unchanged(inFd, first)) return {SortError::ReadInput, inputPath};
    if (!writer.flush() || !output.commit()) return {SortError::WriteOutput, outputPath};
    return {};
}
