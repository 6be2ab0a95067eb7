#include "batch.h"
#include "guiapplication.h"
#include "mainform.h"
#include "outputfile.h"

#include <csignal>
#include <cstdio>

namespace {

// An interrupted sort removes its temporary file, then ends as the signal would.
void onTerminatingSignal(int signal)
{
    OutputFile::removePendingTemporary();
    std::raise(signal); // SA_RESETHAND restored the default action
}

void removeTemporaryOnSignals()
{
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    removeTemporaryOnSignals();
    if (isBatchCommandLine(argc, argv)) return runBatch(argc, argv);
    // Qt would abort without a display: refused like a wrong command line instead.
    if (!GuiApplication::platformHasDisplay(argc, argv)) {
        std::fputs("Ohne Bildschirm (DISPLAY oder WAYLAND_DISPLAY) kann kein Fenster geöffnet "
                   "werden; das Sortieren ohne Fenster braucht sechs Argumente, siehe --help\n",
                   stderr);
        return 2;
    }
    const BatchCommand options = windowCommand(argc, argv);
    GuiApplication app(argc, argv);
    TMainForm MainForm;
    MainForm.setSortOptions(options.plan, options.stats, options.travel);
    MainForm.show();
    return app.exec();
}
