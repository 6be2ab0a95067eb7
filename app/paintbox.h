#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
class QPaintEvent;

// A plain drawing surface: it paints nothing of its own and hands every paint
// event, with the exposed rectangle, to its paint handler.
class PaintBox : public QWidget {
    Q_OBJECT

public:
    using PaintHandler = std::function<void(QPainter &painter, const QRect &exposed)>;

    explicit PaintBox(QWidget *parent = nullptr);
    void setPaintHandler(PaintHandler handler) { handler_ = std::move(handler); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintHandler handler_;
};
