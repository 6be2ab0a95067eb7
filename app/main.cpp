#include "batchcommand.h"
#include "entitytable.h"
#include "interruption.h"
#include "localedecimal.h"
#include "qthandoff.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The program as started. Every batch runs here, without Qt, whose libraries take
// longer to load than a small drawing takes to sort; the user's decimal separator comes
// from the table of Qt's locales made at build time. The window and the picture of
// --preview are the program with Qt's, which takes over.
int main(int argc, char **argv)
{
    removeTemporaryOnSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string decimalPoint = userDecimalPoint();
    const BatchCommand command = parseBatchCommand(args, decimalPoint);
    if (command.action == BatchCommand::Action::Window || !command.preview.empty())
        return handOverToQt(argv);
    // No C library locale: the batch formats its numbers in the C locale and prints none
    // of the library's own texts.
    EntityTable table;
    const int status = runBatchCommand(command, decimalPoint, table);
    // The table's pages go back with the process, at once, instead of one region at a
    // time while the helper threads still run.
    std::fflush(stdout);
    std::_Exit(status);
}
