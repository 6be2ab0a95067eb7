#include "batch.h"
#include "guiapplication.h"
#include "mainform.h"

int main(int argc, char **argv)
{
    if (isBatchCommandLine(argc, argv)) return runBatch(argc, argv);
    GuiApplication app(argc, argv);
    TMainForm MainForm;
    MainForm.show();
    return app.exec();
}
