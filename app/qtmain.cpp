#include "batch.h"
#include "dxffiledialog.h"
#include "guiapplication.h"
#include "interruption.h"
#include "mainform.h"

#include <QtCore/QFile>

#include <cstdio>

// The program with Qt: the window, the picture of --preview, and the batch with the
// numbers in the user's format as Qt reads it.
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
    GuiApplication::beginStartup();
    GuiApplication app(argc, argv);
    GuiApplication::endStartup();
    TMainForm MainForm;
    MainForm.setSortOptions(options.plan, options.stats, options.travel);
    if (!options.input.empty())
        MainForm.OpenDialog1->startFrom(QFile::decodeName(options.input.c_str()));
    MainForm.show();
    return app.exec();
}
