#include "batch.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (isBatchCommandLine(argc, argv)) return runBatch(argc, argv);
    std::fputs("Das Fenster ist in diesem Build nicht enthalten.\n", stderr);
    return 2;
}
