#include "guiapplication.h"

#include "dialogseam.h"
#include "glyphs.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>
#include <QtGui/QIcon>

#include <exception>
#include <new>

GuiApplication::GuiApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Strivane"));
    setApplicationVersion(QStringLiteral("1.0.0.0"));
    // No display name: on Linux it would be appended to every window title.
    setWindowIcon(applicationIcon());
    // The toolkit's own texts (file dialogs, buttons) in the user's language, where installed.
    auto *toolkitTexts = new QTranslator(this);
    if (toolkitTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(toolkitTexts);
}

QString GuiApplication::currentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler.");
    }
}

bool GuiApplication::notify(QObject *receiver, QEvent *event)
{
    QString text;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        text = currentExceptionText();
    }
    // Shown outside the handler, so that the box's own event loop runs normally.
    showErrorBox(activeWindow(), text, applicationName());
    return false;
}
