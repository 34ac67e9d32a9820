/*
 * Paints the same vector drawing separately at three pixel sizes and collects the results in one
 * icon.
 */
#include "app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace qtlloader {

namespace {

QPixmap DrawPrinter(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 32 by 32 grid. At size 48 the factor is 1.5, so the paper, 14
    // units wide, becomes 21 pixels; pen widths scale with it.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(QColor(40, 40, 40), 1.2));
    // Paper coming out of the top, the body, the output slot with a card.
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(9, 3, 14, 10));
    painter.setBrush(QColor(70, 110, 170));
    painter.drawRoundedRect(QRectF(3, 11, 26, 13), 2, 2);
    painter.setBrush(QColor(30, 30, 30));
    painter.drawRect(QRectF(7, 20, 18, 2));
    painter.setBrush(QColor(240, 200, 60));
    painter.drawRect(QRectF(10, 22, 12, 7));
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    painter.drawLine(QPointF(10, 26), QPointF(22, 26));
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(DrawPrinter(size));
    }
    return icon;
}

}  // namespace qtlloader
