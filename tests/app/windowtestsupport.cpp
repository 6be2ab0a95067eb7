/*
 * Lets tests run modal dialogs without a user and builds small DXF inputs. A test queues its
 * answers first; each dialog the program then opens reaches run() through the installed runner,
 * which records it and takes the next answer from the queue for its kind.
 */
#include "windowtestsupport.h"

#include "dialogseam.h"

#include <QtCore/QFile>
#include <QtWidgets/QFileDialog>
#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs()
{
    // The runner keeps a pointer to this object, so the destructor has to remove it before the
    // object is gone.
    setDialogRunner([this](QDialog &dialog) { return run(dialog); });
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogRunner({});
}

ScriptedDialogs &ScriptedDialogs::choose(const QString &path)
{
    files_.push_back({false, path});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::cancel()
{
    files_.push_back({true, {}});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::answer(QMessageBox::StandardButton button)
{
    answers_.push_back(button);
    return *this;
}

int ScriptedDialogs::run(QDialog &dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        messages.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        // With no answer queued the first button counts as pressed, and a box without buttons
        // yields 0.
        if (answers_.empty())
            return box->buttons().isEmpty() ? 0 : box->standardButton(box->buttons().first());
        QMessageBox::StandardButton button = answers_.front();
        answers_.pop_front();
        return button;
    }
    auto *files = qobject_cast<QFileDialog *>(&dialog);
    if (!files) {
        ADD_FAILURE() << "unexpected dialog";
        return QDialog::Rejected;
    }
    fileDialogsStartedFrom.push_back(files->selectedFiles().value(0));
    // Unlike a message box, a file dialog has no default answer: one that was not queued fails the
    // test.
    if (files_.empty()) {
        ADD_FAILURE() << "a file dialog nobody expected";
        return QDialog::Rejected;
    }
    FileStep step = files_.front();
    files_.pop_front();
    if (step.cancel) return QDialog::Rejected;
    files->selectFile(step.path);
    // If accept() turns the path down, it leaves the result alone, and this value reports the
    // dialog as rejected.
    files->setResult(QDialog::Rejected);
    static_cast<QDialog *>(files)->accept(); // the dialog's own checks run
    return files->result();
}

QByteArray dxfWithLines(const std::vector<std::array<double, 4>> &lines)
{
    QByteArray out = "0\nSECTION\n2\nENTITIES\n";
    // number() keeps six significant digits, so 1234567 would be written as 1.23457e+06.
    for (const auto &l : lines) {
        out += "0\nLINE\n8\n0\n";
        out +=
            "10\n" + QByteArray::number(l[0]) + "\n20\n" + QByteArray::number(l[1]) + "\n30\n0\n";
        out +=
            "11\n" + QByteArray::number(l[2]) + "\n21\n" + QByteArray::number(l[3]) + "\n31\n0\n";
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed assertion leaves just this function; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
