#pragma once

#include <QtWidgets/QFileDialog>

// The window's open and save dialog for DXF files: one filter, the default suffix
// dxf, and a chosen path whose folder must exist. The save dialog asks before an
// existing file is replaced.
class DxfFileDialog : public QFileDialog {
    Q_OBJECT

public:
    DxfFileDialog(AcceptMode mode, QWidget *parent = nullptr);

    // Shows the dialog, starting from the file chosen last; the chosen path, or an
    // empty text when the user cancels.
    QString choose();
    // The next choose() starts from this file, as from one chosen before.
    void startFrom(const QString &path);

public slots:
    void accept() override;

private:
    QString last_;
};
