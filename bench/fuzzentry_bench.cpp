// The fuzz entry's inputs a second, without sanitizers: the regression inputs, the test
// drawings and the corpus drawings cut to the fuzzer's 16 KB. Run by hand: ./fuzzentry_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Loads the input files into memory and hands them one after another to the fuzz entry, starting
// again from the first when the list is through. The list is a static built before the timed loop,
// so disk reading is not measured. Each iteration makes one call, so the items a second are inputs
// a second.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputs()
{
    std::vector<fs::path> paths;
    for (const char *dir : {STRIVANE_FUZZ_REGRESSIONS_DIR, STRIVANE_TEST_DATA_DIR,
                            STRIVANE_CORPUS_DIR}) {
        std::error_code ec;
        // A directory that cannot be opened sets ec and is passed over.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().extension() != ".md")
                paths.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same sequence on every run.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const fs::path &p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The min only shortens; smaller inputs are not padded.
        bytes.resize(std::min<std::size_t>(bytes.size(), 16384));
        out.push_back(std::move(bytes));
    }
    return out;
}

void BM_FuzzEntry(benchmark::State &state)
{
    static const std::vector<std::string> all = inputs();
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string &in = all[k++ % all.size()];
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(in.data()), in.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FuzzEntry)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
