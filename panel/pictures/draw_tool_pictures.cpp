// Draws the tool bar pictures (32 x 32, transparent background) into a folder:
//   draw_tool_pictures <folder>
// The PNG files it writes are kept in the repository and compiled into the panel as resources.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <vector>

namespace {

const QColor outline(40, 40, 40);

// A monitor: a dark 26 x 19 screen above a neck and a wider foot.
void screen(QPainter& p) {
    p.setPen(QPen(outline, 1.5));
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(3, 4, 26, 19), 2, 2);
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRectF(12, 23, 8, 3));
    p.drawRect(QRectF(8, 26, 16, 2));
}

// Three text lines of differing lengths across the screen; the colour tells the running log from
// the stopped one.
void screenLines(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 2));
    p.drawLine(QPointF(7, 9), QPointF(22, 9));
    p.drawLine(QPointF(7, 13), QPointF(18, 13));
    p.drawLine(QPointF(7, 17), QPointF(24, 17));
}

void disc(QPainter& p, const QColor& color) {
    p.setPen(QPen(color.darker(160), 1.5));
    // The gradient is centred up and left of the disc's centre, going from a lighter tint to the
    // base colour, so the disc looks lit from the top left.
    QRadialGradient fill(QPointF(12, 11), 16);
    fill.setColorAt(0, color.lighter(150));
    fill.setColorAt(1, color);
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 3, 26, 26));
}

// A portrait sheet whose top right corner is cut off and filled with a gray fold triangle from x
// 20 to 26.
void page(QPainter& p) {
    QPainterPath sheet;
    sheet.moveTo(7, 3);
    sheet.lineTo(20, 3);
    sheet.lineTo(26, 9);
    sheet.lineTo(26, 29);
    sheet.lineTo(7, 29);
    sheet.closeSubpath();
    p.setPen(QPen(outline, 1.5));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(210, 210, 210));
    p.drawPolygon(QPolygonF({QPointF(20, 3), QPointF(20, 9), QPointF(26, 9)}));
}

void envelope(QPainter& p, const QRectF& r) {
    p.setPen(QPen(outline, 1.5));
    p.setBrush(QColor(250, 246, 225));
    p.drawRect(r);
    // The flap runs from both top corners to 2 pixels below the centre.
    p.drawPolyline(
        QPolygonF({r.topLeft(), QPointF(r.center().x(), r.center().y() + 2), r.topRight()}));
}

// A larger version of the menu picture's person, with its outline darkened from the given colour.
void person(QPainter& p, const QColor& color) {
    p.setPen(QPen(color.darker(170), 1.5));
    p.setBrush(color);
    p.drawEllipse(QRectF(7, 3, 12, 12));
    QPainterPath body;
    body.moveTo(2, 29);
    body.cubicTo(2, 17, 24, 17, 24, 29);
    body.closeSubpath();
    p.drawPath(body);
}

// A 14-pixel disc in the lower right corner, from 17 to 31, with a white minus and an optional
// plus stroke.
void badge(QPainter& p, const QColor& color, bool plus) {
    p.setPen(QPen(color.darker(160), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(17, 17, 14, 14));
    p.setPen(QPen(Qt::white, 2.5));
    p.drawLine(QPointF(20, 24), QPointF(28, 24));
    if (plus) p.drawLine(QPointF(24, 20), QPointF(24, 28));
}

// The index in this vector is the slot number, so reordering entries renumbers every file written
// from the reordered point onward.
const std::vector<std::function<void(QPainter&)>> pictures = {
    // 0: log shown in a window
    [](QPainter& p) {
        screen(p);
        screenLines(p, QColor(170, 230, 170));
    },
    // 1: server running
    [](QPainter& p) {
        disc(p, QColor(40, 160, 60));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // A white play triangle on a green disc.
        p.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(23, 16), QPointF(12, 23)}));
    },
    // 2: server status
    [](QPainter& p) {
        p.setPen(QPen(outline, 1.5));
        p.setBrush(QColor(235, 240, 250));
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 100, 200));
        p.drawRect(QRectF(7, 17, 5, 9));
        p.setBrush(QColor(230, 150, 30));
        p.drawRect(QRectF(14, 9, 5, 17));
        p.setBrush(QColor(40, 160, 60));
        p.drawRect(QRectF(21, 13, 5, 13));
    },
    // 3: log written to files
    [](QPainter& p) {
        page(p);
        p.setPen(QPen(QColor(120, 120, 120), 1.5));
        // Four ruled lines on the page, 4 pixels apart.
        for (int y : {13, 17, 21, 25}) p.drawLine(QPointF(10, y), QPointF(23, y));
    },
    // 4: server stopped
    [](QPainter& p) {
        disc(p, QColor(200, 40, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // A white stop square on a red disc.
        p.drawRect(QRectF(11, 11, 10, 10));
    },
    // 5: exit
    [](QPainter& p) {
        p.setPen(QPen(outline, 1.5));
        p.setBrush(QColor(150, 100, 60));
        p.drawRect(QRectF(4, 3, 15, 26));
        p.setBrush(QColor(230, 200, 80));
        p.drawEllipse(QRectF(14, 15, 3, 3));
        // The arrow leaves the door to the right, 3 pixels wide with round ends.
        p.setPen(QPen(QColor(200, 40, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(17, 10), QPointF(29, 10));
        p.drawPolyline(QPolygonF({QPointF(25, 6), QPointF(29, 10), QPointF(25, 14)}));
    },
    // 6: open a file
    [](QPainter& p) {
        p.setPen(QPen(outline, 1.5));
        p.setBrush(QColor(220, 170, 50));
        p.drawPolygon(QPolygonF({QPointF(2, 7), QPointF(11, 7), QPointF(14, 10), QPointF(27, 10),
                                 QPointF(27, 27), QPointF(2, 27)}));
        p.setBrush(QColor(250, 210, 90));
        p.drawPolygon(
            QPolygonF({QPointF(7, 14), QPointF(31, 14), QPointF(27, 27), QPointF(2, 27)}));
    },
    // 7: send a mail
    [](QPainter& p) {
        envelope(p, QRectF(2, 8, 22, 16));
        p.setPen(QPen(QColor(40, 120, 200), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(18, 26), QPointF(29, 26));
        p.drawPolyline(QPolygonF({QPointF(25, 22), QPointF(29, 26), QPointF(25, 30)}));
    },
    // 8: log stopped
    [](QPainter& p) {
        screen(p);
        screenLines(p, QColor(110, 110, 110));
        p.setPen(QPen(QColor(120, 60, 0), 1));
        p.setBrush(QColor(240, 150, 30));
        // Two orange pause bars drawn over the grayed screen lines.
        p.drawRect(QRectF(12, 8, 4, 12));
        p.drawRect(QRectF(18, 8, 4, 12));
    },
    // 9: erase mail completely
    [](QPainter& p) {
        p.setPen(QPen(outline, 1.5));
        p.setBrush(QColor(150, 160, 170));
        p.drawRect(QRectF(5, 6, 22, 3));
        p.drawRect(QRectF(12, 3, 8, 3));
        p.setBrush(QColor(190, 200, 210));
        // The bin's tapering body hangs below the lid and handle drawn just before it; three ribs
        // at x 12, 16 and 20 are drawn on top.
        p.drawPolygon(QPolygonF({QPointF(7, 9), QPointF(25, 9), QPointF(23, 29), QPointF(9, 29)}));
        p.setPen(QPen(QColor(110, 120, 130), 1.5));
        for (int x : {12, 16, 20}) p.drawLine(QPointF(x, 12), QPointF(x, 26));
    },
    // 10: show a mail
    [](QPainter& p) {
        envelope(p, QRectF(2, 4, 22, 16));
        p.setPen(QPen(outline, 2));
        // The lens fill has alpha 200, so the envelope shows faintly through it; the thick handle
        // points to the lower right.
        p.setBrush(QColor(200, 230, 255, 200));
        p.drawEllipse(QRectF(13, 13, 11, 11));
        p.setPen(QPen(QColor(90, 60, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(23, 23), QPointF(29, 29));
    },
    // 11: delete an account
    [](QPainter& p) {
        person(p, QColor(90, 130, 200));
        badge(p, QColor(200, 40, 40), false);
    },
    // 12: add an account
    [](QPainter& p) {
        person(p, QColor(90, 130, 200));
        badge(p, QColor(40, 160, 60), true);
    },
    // 13: save
    [](QPainter& p) {
        p.setPen(QPen(outline, 1.5));
        p.setBrush(QColor(50, 80, 150));
        p.drawPolygon(QPolygonF(
            {QPointF(3, 3), QPointF(25, 3), QPointF(29, 7), QPointF(29, 29), QPointF(3, 29)}));
        p.setBrush(Qt::white);
        // A white label at the top and a gray one at the bottom of the disk body. The last blue
        // rectangle cuts a slot into the white label.
        p.drawRect(QRectF(8, 3, 15, 10));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(7, 18, 18, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 80, 150));
        p.drawRect(QRectF(18, 5, 3, 6));
    },
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    // Slots run from 0 through pictures.size() - 1, so every entry produces one file.
    for (size_t slot = 0; slot < pictures.size(); ++slot) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        pictures[slot](painter);
        painter.end();
        const QString name = QStringLiteral("%1/tool_%2.png")
                                 .arg(QString::fromLocal8Bit(argv[1]))
                                 .arg(slot, 2, 10, QLatin1Char('0'));
        // The first failed save ends the run with code 1; files already written stay.
        if (!image.save(name)) return 1;
    }
    return 0;
}
