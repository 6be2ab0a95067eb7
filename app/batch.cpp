/*
 * Runs the headless sort from the raw arguments to an exit status. Parsing comes first because its
 * result decides which application object is built: a sort with a preview gets QGuiApplication,
 * and any other command QCoreApplication. runBatchCommand then fills an EntityTable, and the
 * preview is drawn from that same table. A picture that fails turns the status of a good sort into
 * exitFileFailed.
 */
#include "batch.h"

#include "entitytable.h"
#include "previewrenderer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <cstdio>
#include <memory>

namespace {

std::string userDecimalPoint()
{
    return QLocale::system().decimalPoint().toStdString();
}

// Qt's notes about the offscreen platform are not the batch's to print; real errors still are.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Writes the picture of the sorted table; false after the German message on stderr.
bool writePreview(const EntityTable &table, const BatchCommand &command)
{
    PreviewOptions options;
    options.zoom = command.zoom;
    options.oldOrder = command.numbers == PreviewNumbers::Old;
    options.hideNumbers = command.numbers == PreviewNumbers::None;
    options.travel = command.travel;
    options.startX = static_cast<double>(command.start.x);
    options.startY = static_cast<double>(command.start.y);

    const QSize size = previewSize(table, options.zoom);
    // Widened to 64 bits before multiplying, since two int sides can overflow: 50000 × 50000 is
    // 2500000000, above the 32-bit limit of 2147483647. Checking before renderPreview avoids
    // drawing an image that is over the limit.
    if (qint64(size.width()) * size.height() > previewMaxImagePixels) {
        std::fprintf(stderr,
                     "Konnte das Vorschaubild nicht erstellen, es wäre %d × %d Pixel groß "
                     "(höchstens %lld Pixel): %s\n",
                     size.width(), size.height(), static_cast<long long>(previewMaxImagePixels),
                     command.preview.c_str());
        return false;
    }
    const QImage image = renderPreview(table, options);
    if (image.isNull()) {
        std::fprintf(stderr, "Konnte das Vorschaubild nicht erstellen: %s\n",
                     command.preview.c_str());
        return false;
    }
    // Through a temporary file, so that a failed write leaves no half picture behind.
    QSaveFile file(QFile::decodeName(command.preview.c_str()));
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QImageWriter writer(&file, "png");
        written = writer.write(image);
        written = file.commit() && written;
    }
    if (!written) {
        std::fprintf(stderr, "Konnte das Vorschaubild nicht schreiben: %s\n",
                     command.preview.c_str());
        return false;
    }
    return true;
}

} // namespace

int runBatch(int argc, char **argv)
{
    // Copied before the application object exists, because Qt's constructors may remove options
    // they recognise from argv.
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string decimalPoint = userDecimalPoint();
    BatchCommand command = parseBatchCommand(args, decimalPoint);

    // The picture's text needs QtGui; the offscreen platform needs no display.
    std::unique_ptr<QCoreApplication> app;
    if (command.action == BatchCommand::Action::Sort && !command.preview.empty()) {
        // Both calls must precede the constructor below: it loads the platform plugin named by the
        // variable, and the plugin may already print messages.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietQtMessages);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    EntityTable table;
    const int status = runBatchCommand(command, decimalPoint, table);
    // Help and version also return exitSorted, so the status alone does not prove that the table
    // was filled.
    if (status != exitSorted || command.action != BatchCommand::Action::Sort ||
        command.preview.empty())
        return status;
    return writePreview(table, command) ? exitSorted : exitFileFailed;
}
