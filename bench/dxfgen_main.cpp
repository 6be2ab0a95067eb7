#include "dxfgen.h"

#include <charconv>
#include <cstdio>
#include <cstring>

// strivane-dxfgen N OUT [SEED]: writes a drawing of N sortable entities to OUT.
// strivane-dxfgen --plates|--plates-whole N OUT [SEED]: a sheet of N plates, exploded or not.
// strivane-dxfgen --lines N OUT [SEED]: N LINEs alone.
int main(int argc, char **argv)
{
    bool plates = false, exploded = false, lines = false;
    if (argc > 1 && (std::strcmp(argv[1], "--plates") == 0 ||
                     std::strcmp(argv[1], "--plates-whole") == 0 ||
                     std::strcmp(argv[1], "--lines") == 0)) {
        lines = std::strcmp(argv[1], "--lines") == 0;
        plates = !lines;
        exploded = std::strcmp(argv[1], "--plates") == 0;
        ++argv;
        --argc;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s N OUT [SEED]\n", argv[0]);
        return 2;
    }
    unsigned long long n = 0, seed = 1;
    auto number = [](const char *text, unsigned long long &value) {
        const char *end = text + std::strlen(text);
        auto [ptr, ec] = std::from_chars(text, end, value);
        return ec == std::errc() && ptr == end;
    };
    if (!number(argv[1], n) || (argc == 4 && !number(argv[3], seed))) {
        std::fprintf(stderr, "%s: N and SEED are whole numbers\n", argv[0]);
        return 2;
    }
    const bool written = lines    ? writeLineSheet(argv[2], n, seed)
                         : plates ? writePlateSheet(argv[2], n, exploded, seed)
                                  : writeGeneratedDxf(argv[2], n, seed);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
