#include "dxffiledialog.h"

#include "dialogseam.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QMessageBox>

DxfFileDialog::DxfFileDialog(AcceptMode mode, QWidget *parent) : QFileDialog(parent)
{
    // Qt's own dialog on every desktop, so that the folder check below always applies.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(mode);
    // Neither dialog requires the chosen file to exist: the sort run reports it.
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QStringLiteral("DXF Dateien (*.dxf)"));
    setDefaultSuffix(QStringLiteral("dxf"));
    setSizeGripEnabled(true);
    // The question before replacing a file is asked below, through the dialog seam.
    setOption(QFileDialog::DontConfirmOverwrite);
}

QString DxfFileDialog::choose()
{
    if (!last_.isEmpty()) selectFile(last_);
    if (runDialog(*this) != QDialog::Accepted) return {};
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return {};
    last_ = files.first();
    return last_;
}

void DxfFileDialog::startFrom(const QString &path)
{
    last_ = QFileInfo(path).absoluteFilePath();
}

void DxfFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo info(files.first());
        if (!info.isDir() && !info.absoluteDir().exists()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            QStringLiteral("Der Ordner „%1“ existiert nicht.")
                                .arg(QDir::toNativeSeparators(info.absolutePath())),
                            QMessageBox::Ok, this);
            runDialog(box);
            return;
        }
        if (acceptMode() == AcceptSave && info.exists() && !info.isDir()) {
            QMessageBox box(
                QMessageBox::Warning, windowTitle(),
                QStringLiteral("„%1“ existiert bereits.\nSoll die Datei ersetzt werden?")
                    .arg(QDir::toNativeSeparators(info.absoluteFilePath())),
                QMessageBox::Yes | QMessageBox::No, this);
            box.setDefaultButton(QMessageBox::No);
            if (runDialog(box) != QMessageBox::Yes) return;
        }
    }
    QFileDialog::accept();
}
