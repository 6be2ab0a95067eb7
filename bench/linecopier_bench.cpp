#include "dxfgen.h"
#include "linewriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A generated drawing in memory: with every CR taken out, or as written with CR LF.
const std::string &drawingBytes(bool crlf)
{
    static const std::array<std::string, 2> both = [] {
        const std::string path = "/tmp/strivane-linecopier-bench.dxf";
        writeGeneratedDxf(path, 100'000);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::remove(path.c_str());
        std::string lf = s.str();
        std::erase(lf, '\r');
        return std::array<std::string, 2>{lf, s.str()};
    }();
    return both[crlf];
}

// The copier over a whole drawing into /dev/null, fed in pieces of the second
// argument's size: 1 MB as between the entities, 160 bytes as an entity's lines.
void BM_LineCopier(benchmark::State &state)
{
    const std::string &bytes = drawingBytes(state.range(0) != 0);
    const auto piece = static_cast<std::size_t>(state.range(1));
    const int fd = open("/dev/null", O_WRONLY);
    LineWriter out;
    out.attach(fd);
    for (auto _ : state) {
        LineCopier copier(out);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            copier.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        copier.finish();
        out.flush();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(state.range(0) ? "CR LF" : "LF");
    close(fd);
}
BENCHMARK(BM_LineCopier)->ArgsProduct({{0, 1}, {1 << 20, 160}})->Unit(benchmark::kMillisecond);

} // namespace
