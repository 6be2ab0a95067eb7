#pragma once

#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

#include <array>
#include <deque>
#include <vector>

// Answers the window's modal dialogs in place of a user, through the dialog seam,
// and records what they showed.
class ScriptedDialogs {
public:
    struct Message {
        QString title, text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();

    // The next file dialog gets this path typed in and confirmed with its own accept().
    ScriptedDialogs &choose(const QString &path);
    // The next file dialog is cancelled.
    ScriptedDialogs &cancel();
    // The next message box is closed with this button (otherwise with its first one).
    ScriptedDialogs &answer(QMessageBox::StandardButton button);

    std::vector<Message> messages;
    // For each file dialog shown: the file it started from.
    std::vector<QString> fileDialogsStartedFrom;

private:
    struct FileStep {
        bool cancel;
        QString path;
    };
    int run(class QDialog &dialog);

    std::deque<FileStep> files_;
    std::deque<QMessageBox::StandardButton> answers_;
};

// A DXF text with one LINE per (x1, y1, x2, y2) in its ENTITIES section.
QByteArray dxfWithLines(const std::vector<std::array<double, 4>> &lines);
void writeBytes(const QString &path, const QByteArray &bytes);
