#include "batchcommand.h"
#include "entitytable.h"
#include "interruption.h"
#include "qthandoff.h"

#include <clocale>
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
            // As Qt's application object does, for the C library's own texts.
            std::setlocale(LC_ALL, "");
            EntityTable table;
            return runBatchCommand(command, ".", table);
        }
    }
    return handOverToQt(argv);
}
