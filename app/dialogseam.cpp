/*
 * Sends dialogs through one replaceable function; while none is set, they run through
 * QDialog::exec().
 */
#include "dialogseam.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

namespace {

DialogRunner &currentRunner()
{
    // Created on first use, so a runner can be set even during static initialisation.
    static DialogRunner runner;
    return runner;
}

} // namespace

void setDialogRunner(DialogRunner runner)
{
    currentRunner() = std::move(runner);
}

int runDialog(QDialog &dialog)
{
    if (const DialogRunner &runner = currentRunner()) return runner(dialog);
    return dialog.exec();
}

void showErrorBox(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    runDialog(box);
}
