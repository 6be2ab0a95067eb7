#pragma once

#include <QtWidgets/QApplication>

// The window's application object. It is named "Strivane", of the project's version, and
// an exception that escapes an event handler is shown in an error box captioned
// with that name instead of ending the program.
class GuiApplication : public QApplication {
    Q_OBJECT

public:
    GuiApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The text the error box shows for the exception being handled.
    static QString currentExceptionText();

    // Whether the platform Qt would pick gets a display: xcb and wayland need DISPLAY or
    // WAYLAND_DISPLAY, offscreen, minimal and the like need none. Asked before construction.
    static bool platformHasDisplay(int argc, char **argv);

    // Around the construction: a display that is set but cannot be reached, or a Wayland
    // session without Qt's plugin for it, would abort with English lines of Qt's and of
    // its libraries; it ends with one German line and status 2 instead.
    static void beginStartup();
    static void endStartup();

private:
    static void startupMessage(QtMsgType type, const QMessageLogContext &context,
                               const QString &message);
};
