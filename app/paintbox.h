#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
class QPaintEvent;
class QTransform;

// A plain drawing surface: it paints nothing of its own and hands every paint
// event, with the exposed rectangle, to its paint handler.
class PaintBox : public QWidget {
    Q_OBJECT

public:
    using PaintHandler = std::function<void(QPainter &painter, const QRect &exposed)>;
    // Draws `exposed` into `target`, whose pixels are the device's under `toTarget`; false
    // when it drew nothing that should be shown.
    using ImagePaintHandler =
        std::function<bool(QImage &target, const QTransform &toTarget, const QRect &exposed)>;

    explicit PaintBox(QWidget *parent = nullptr);
    void setPaintHandler(PaintHandler handler) { handler_ = std::move(handler); }
    // Used instead of the paint handler where the device is a 32-bit image that is only
    // moved against the box; the image is then copied onto it, exposed part only.
    void setImagePaintHandler(ImagePaintHandler handler) { imageHandler_ = std::move(handler); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool paintThroughImage(QPainter &painter, const QRect &exposed);

    PaintHandler handler_;
    ImagePaintHandler imageHandler_;
    QImage image_; // kept from paint to paint, of the device's size and format
};
