#include "guiapplication.h"

#include "dialogseam.h"
#include "glyphs.h"
#include "version.h"

#include <QtCore/QByteArray>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>
#include <QtGui/QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <new>

GuiApplication::GuiApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Strivane"));
    setApplicationVersion(QString::fromLatin1(strivaneVersion));
    // No display name: on Linux it would be appended to every window title.
    setWindowIcon(applicationIcon());
    // The toolkit's own texts (file dialogs, buttons) in the user's language, where installed.
    auto *toolkitTexts = new QTranslator(this);
    if (toolkitTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(toolkitTexts);
}

bool GuiApplication::platformHasDisplay(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // The command line's -platform wins over the variable, as in QGuiApplication.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    // Qt tries the names of a list in turn; a plugin's options follow a colon.
    for (const QByteArray &entry : platform.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (!name.isEmpty() && name != "xcb" && !name.startsWith("wayland")) return true;
    }
    return false;
}

namespace {

// The real stderr while the construction writes elsewhere.
int startupStderr = -1;

} // namespace

void GuiApplication::beginStartup()
{
    // Wayland's library prints its complaints itself, past Qt's message handler.
    startupStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (startupStderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    qInstallMessageHandler(startupMessage);
}

void GuiApplication::endStartup()
{
    qInstallMessageHandler(nullptr);
    if (startupStderr < 0) return;
    dup2(startupStderr, STDERR_FILENO);
    close(startupStderr);
    startupStderr = -1;
}

void GuiApplication::startupMessage(QtMsgType type, const QMessageLogContext &, const QString &)
{
    // The warnings before the fatal one only say it in English.
    if (type != QtFatalMsg) return;
    if (startupStderr >= 0) dup2(startupStderr, STDERR_FILENO);
    QByteArray where;
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (qEnvironmentVariableIsEmpty(variable)) continue;
        where += (where.isEmpty() ? "" : ", ") + QByteArray(variable) + '=' + qgetenv(variable);
    }
    std::fprintf(stderr,
                 "Keine Verbindung zum Bildschirm (%s), kein Fenster möglich; das Sortieren ohne "
                 "Fenster braucht sechs Argumente, siehe --help\n",
                 where.constData());
    std::fflush(stderr);
    std::_Exit(2);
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
