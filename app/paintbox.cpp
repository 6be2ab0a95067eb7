#include "paintbox.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

PaintBox::PaintBox(QWidget *parent) : QWidget(parent) {}

void PaintBox::paintEvent(QPaintEvent *event)
{
    if (!handler_) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setClipRegion(event->region());
    handler_(painter, event->rect());
}
