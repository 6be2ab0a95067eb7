#include "guiapplication.h"
#include "mainform.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// `--screenshot FILE [DXF]`: shows the window on the real display, after sorting
// DXF if given, and saves what it draws.
int takeScreenshot(const char *file, const char *dxf)
{
    TMainForm window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QTemporaryDir out;
    if (dxf) window.SortDXF(QString::fromLocal8Bit(dxf), out.filePath("out.dxf"), false);
    QTest::qWait(500);
    return window.grab().save(QString::fromLocal8Bit(file)) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool screenshot = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--screenshot") == 0;
    if (!screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps its history in the user's settings; keep it out of them.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    ::testing::InitGoogleTest(&argc, argv);
    GuiApplication app(argc, argv);
    if (screenshot) return takeScreenshot(argv[2], argc == 4 ? argv[3] : nullptr);
    return RUN_ALL_TESTS();
}
