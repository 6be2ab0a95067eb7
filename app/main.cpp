#include "batchcommand.h"
#include "entitytable.h"
#include "interruption.h"
#include "qthandoff.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The program as started. A batch with numbers in plain C runs here, without Qt,
// whose libraries take longer to load than a small drawing takes to sort; the
// window, the picture of --preview and numbers in the user's own format are the
// program with Qt's, which takes over.
int main(int argc, char **argv)
{
    removeTemporaryOnSignals();
    if (numbersArePlainC()) {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const BatchCommand command = parseBatchCommand(args, ".");
        if (command.action != BatchCommand::Action::Window && command.preview.empty()) {
            // No C library locale: the batch formats its numbers in the C locale and
            // prints none of the library's own texts.
            EntityTable table;
            const int status = runBatchCommand(command, ".", table);
            // The table's pages go back with the process, at once, instead of one
            // region at a time while the helper threads still run.
            std::fflush(stdout);
            std::_Exit(status);
        }
    }
    return handOverToQt(argv);
}
