// Draws the application icon into the PNG sizes of the hicolor theme:
//   draw_icon <folder>      writes <folder>/<n>x<n>/marrowin.png for every size below
// The shapes are those of packaging/icons/marrowin.svg (a 256 x 256 canvas); the PNG files are
// kept in the repository, so this only needs to run when the artwork changes.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QPen roundPen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawIcon(QPainter& p) {
    QLinearGradient back(0, 16, 0, 240);
    back.setColorAt(0, QColor(0x3b, 0x6f, 0x86));
    back.setColorAt(1, QColor(0x1d, 0x3b, 0x4f));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 44, 44);

    p.setPen(QPen(QColor(0x12, 0x29, 0x3a), 6));
    p.setBrush(QColor(0xff, 0xfb, 0xf0));
    p.drawRoundedRect(QRectF(40, 64, 176, 124), 10, 10);

    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(QColor(0xc3, 0xce, 0xd6), 6));
    p.drawLine(QPointF(52, 188), QPointF(108, 130));
    p.drawLine(QPointF(204, 188), QPointF(148, 130));
    p.setPen(roundPen(QColor(0x6f, 0x8b, 0x9c), 10));
    p.drawPolyline(QPolygonF({QPointF(48, 74), QPointF(128, 138), QPointF(208, 74)}));

    p.setPen(QPen(QColor(0x1d, 0x3b, 0x4f), 8));
    p.setBrush(QColor(0xf0, 0xa0, 0x30));
    p.drawEllipse(QPointF(188, 184), 38, 38);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::white, 10));
    p.drawLine(QPointF(188, 162), QPointF(188, 204));
    p.drawPolyline(QPolygonF({QPointF(172, 190), QPointF(188, 206), QPointF(204, 190)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icon <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : kSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / 256.0, size / 256.0);
            drawIcon(p);
        }
        const QString sub = QStringLiteral("%1x%1").arg(size);
        QDir(folder).mkpath(sub);
        const QString path = folder + "/" + sub + "/marrowin.png";
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "draw_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
