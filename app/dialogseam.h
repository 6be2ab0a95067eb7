#pragma once

#include <functional>

class QDialog;
class QString;
class QWidget;

// Every modal dialog and message box of the window runs through here, so that a
// test can fill one in and close it instead of waiting for a user.
using DialogRunner = std::function<int(QDialog &)>;

// Replaces the runner; an empty one restores QDialog::exec().
void setDialogRunner(DialogRunner runner);
int runDialog(QDialog &dialog);

// A modal message box: the error icon, one OK button, and the given caption;
// an empty caption leaves the title to the platform.
void showErrorBox(QWidget *parent, const QString &text, const QString &caption);
