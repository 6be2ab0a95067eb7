#include "paintbox.h"

#include <QtGui/QPaintEngine>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

PaintBox::PaintBox(QWidget *parent) : QWidget(parent) {}

void PaintBox::paintEvent(QPaintEvent *event)
{
    if (!handler_ && !imageHandler_) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setClipRegion(event->region());
    if (imageHandler_ && paintThroughImage(painter, event->rect())) return;
    if (handler_) handler_(painter, event->rect());
}

bool PaintBox::paintThroughImage(QPainter &painter, const QRect &exposed)
{
    const QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    const QImage &store = *static_cast<const QImage *>(device);
    const QImage::Format format = store.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Qt cuts lines at the device's edges: an image of the device's size under the painter's
    // own transform gets the pixels that drawing on the device would.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate) return false;
    const QPointF shift(toDevice.dx(), toDevice.dy());
    if (shift != shift.toPoint()) return false;
    if (image_.size() != store.size() || image_.format() != format) {
        image_ = QImage();
        image_ = QImage(store.size(), format);
    }
    if (image_.isNull()) return false;
    if (!imageHandler_(image_, toDevice, exposed)) return true;
    const QRect onDevice = toDevice.mapRect(exposed) & image_.rect();
    if (onDevice.isEmpty()) return true;
    // Moved by whole pixels, the image is copied as it is.
    painter.drawImage(onDevice.topLeft() - shift.toPoint(), image_, onDevice);
    return true;
}
