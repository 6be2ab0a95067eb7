// Writes the man page at build time: strivane-manpage VERSION OUT
#include "helptext.h"

#include <cstdio>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("Aufruf: strivane-manpage VERSION AUSGABE\n", stderr);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << manPageText(argv[1]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "Konnte folgende Datei nicht schreiben: %s\n", argv[2]);
        return 1;
    }
    return 0;
}
