// Draws the pop-up menu pictures (16 x 16, transparent background) into a folder:
//   draw_menu_pictures <folder>
// The PNG files it writes are kept in the repository and compiled into the panel as resources.
// Slots 3 and 5 belong to no menu item and are not drawn.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace {

// Coordinates ending in .5 below put one-pixel antialiased lines on pixel centres, so they stay
// sharp.
const QColor outline(50, 50, 50);
const QColor red(200, 40, 40);
const QColor green(40, 150, 60);

// A white sheet with gray ruled lines every 2.5 pixels, inset 2 pixels from the sides. For the
// front copy sheet (top 4.5, bottom 14.5) the lines fall at y 7.5, 10 and 12.5.
void sheet(QPainter& p, const QRectF& r) {
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// A head circle over a half-dome body. The closed path adds a straight bottom edge at 15.5, and
// the body spans only x 0.5 to 12.5, which leaves the lower right corner for the badge.
void person(QPainter& p) {
    p.setPen(QPen(QColor(40, 70, 120), 1));
    p.setBrush(QColor(90, 130, 200));
    p.drawEllipse(QRectF(3.5, 1.5, 6, 6));
    QPainterPath body;
    body.moveTo(0.5, 15.5);
    body.cubicTo(0.5, 8, 12.5, 8, 12.5, 15.5);
    body.closeSubpath();
    p.drawPath(body);
}

// A 7-pixel disc in the lower right corner carrying a white minus; `plus` adds the vertical
// stroke.
void badge(QPainter& p, const QColor& color, bool plus) {
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(10, 12), QPointF(14, 12));
    if (plus) p.drawLine(QPointF(12, 10), QPointF(12, 14));
}

// Keyed by slot, so 3 and 5 have no entry and produce no file. The map is ordered, so files are
// written in ascending slot order.
const std::map<int, std::function<void(QPainter&)>> pictures = {
    // 0: check mark, drawn on the filled box of a checked item
    {0,
     [](QPainter& p) {
         QPainterPath tick;
         tick.moveTo(3.5, 8.5);
         tick.lineTo(6.5, 11.5);
         tick.lineTo(12.5, 4.5);
         p.setBrush(Qt::NoBrush);
         // The same path is drawn twice, first with a wide dark pen and then with a narrower white
         // one, which gives a white tick with a dark edge that shows on the filled check box.
         p.setPen(QPen(QColor(20, 25, 50), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawPath(tick);
         p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawPath(tick);
     }},
    // 1: exit: a door with an arrow leaving it
    {1,
     [](QPainter& p) {
         p.setPen(QPen(outline, 1));
         p.setBrush(QColor(150, 100, 60));
         p.drawRect(QRectF(1.5, 1.5, 8, 13));
         p.setBrush(QColor(230, 200, 80));
         p.drawEllipse(QRectF(6.5, 7.5, 1.5, 1.5));
         // The arrow starts inside the door at x 8 and leaves it to the right, with its head at
         // 14.5.
         p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawLine(QPointF(8, 5), QPointF(14.5, 5));
         p.drawPolyline(QPolygonF({QPointF(12, 2.5), QPointF(14.5, 5), QPointF(12, 7.5)}));
     }},
    // 2: a server: a tower with two drive bays and a lamp
    {2,
     [](QPainter& p) {
         p.setPen(QPen(outline, 1));
         p.setBrush(QColor(170, 175, 190));
         p.drawRoundedRect(QRectF(3.5, 0.5, 9, 15), 1, 1);
         p.setBrush(QColor(90, 95, 110));
         p.drawRect(QRectF(5.5, 3.5, 5, 2));
         p.drawRect(QRectF(5.5, 7.5, 5, 2));
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(60, 200, 80));
         p.drawEllipse(QRectF(6.5, 11.5, 2.5, 2.5));
     }},
    // 4: clear the log: an eraser rubbing out a line
    {4,
     [](QPainter& p) {
         // The baseline is drawn first so the eraser covers part of it; both quads share the edge
         // from (3.5, 6.5) to (9.5, 12.5).
         p.setPen(QPen(QColor(120, 120, 120), 1));
         p.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
         p.setPen(QPen(outline, 1));
         p.setBrush(QColor(230, 110, 120));
         p.drawPolygon(QPolygonF(
             {QPointF(8.5, 1.5), QPointF(14.5, 7.5), QPointF(9.5, 12.5), QPointF(3.5, 6.5)}));
         p.setBrush(QColor(240, 240, 240));
         p.drawPolygon(QPolygonF(
             {QPointF(3.5, 6.5), QPointF(9.5, 12.5), QPointF(7.5, 14.5), QPointF(1.5, 8.5)}));
     }},
    // 6: undo: an arrow bending back to the left
    {6,
     [](QPainter& p) {
         QPainterPath arc;
         arc.moveTo(4, 6);
         arc.lineTo(10, 6);
         arc.cubicTo(15, 6, 15, 13, 10, 13);
         arc.lineTo(6, 13);
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(QColor(40, 90, 170), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawPath(arc);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(40, 90, 170));
         // The arrowhead points left at the start of the curve's top line, y 6.
         p.drawPolygon(QPolygonF({QPointF(0.5, 6), QPointF(5.5, 1.5), QPointF(5.5, 10.5)}));
     }},
    // 7: copy: two sheets
    {7,
     [](QPainter& p) {
         sheet(p, QRectF(1.5, 1.5, 8, 10));
         // The second sheet is drawn last and overlaps the first.
         sheet(p, QRectF(6.5, 4.5, 8, 10));
     }},
    // 8: cut: scissors
    {8,
     [](QPainter& p) {
         p.setPen(QPen(QColor(60, 65, 80), 1.5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(4, 1), QPointF(10.5, 11));
         p.drawLine(QPointF(12, 1), QPointF(5.5, 11));
         p.setPen(QPen(red, 1.5));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QRectF(1.5, 10.5, 4.5, 4.5));
         p.drawEllipse(QRectF(10, 10.5, 4.5, 4.5));
     }},
    // 9: delete: a red cross
    {9,
     [](QPainter& p) {
         // A wide dark pass under a narrower bright pass outlines the cross.
         p.setPen(QPen(red.darker(130), 3.5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
         p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
         p.setPen(QPen(QColor(235, 70, 60), 2, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
         p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
     }},
    // 10: paste: a clipboard with a sheet on it
    {10,
     [](QPainter& p) {
         p.setPen(QPen(outline, 1));
         p.setBrush(QColor(190, 140, 80));
         p.drawRoundedRect(QRectF(1.5, 2.5, 11, 13), 1, 1);
         p.setBrush(QColor(200, 200, 200));
         // The clip straddles the board's top edge, and the sheet sits over its lower right part.
         p.drawRect(QRectF(4.5, 1.5, 5, 3));
         sheet(p, QRectF(6.5, 6.5, 8, 9));
     }},
    // 11: open or load: a folder
    {11,
     [](QPainter& p) {
         p.setPen(QPen(outline, 1));
         p.setBrush(QColor(220, 170, 50));
         p.drawPolygon(QPolygonF({QPointF(0.5, 3.5), QPointF(5.5, 3.5), QPointF(7, 5),
                                  QPointF(13.5, 5), QPointF(13.5, 13.5), QPointF(0.5, 13.5)}));
         // The lighter front flap overlaps the back and shares its bottom edge at 13.5.
         p.setBrush(QColor(250, 210, 90));
         p.drawPolygon(QPolygonF(
             {QPointF(3, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(0.5, 13.5)}));
     }},
    // 12: delete an account
    {12,
     [](QPainter& p) {
         person(p);
         badge(p, red, false);
     }},
    // 13: add an account
    {13,
     [](QPainter& p) {
         person(p);
         badge(p, green, true);
     }},
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Exit code 2 means the argument count was wrong, 1 means a file could not be saved (files
    // written before it remain), and 0 means success.
    if (argc != 2) return 2;
    for (const auto& [slot, draw] : pictures) {
        // Filled transparent, so every pixel a picture leaves unpainted stays transparent in the
        // PNG.
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        painter.end();
        // The slot is padded to two digits, so slot 4 becomes "<folder>/menu_04.png", the name
        // pattern that menuPictures::pixmap loads by slot.
        const QString name = QStringLiteral("%1/menu_%2.png")
                                 .arg(QString::fromLocal8Bit(argv[1]))
                                 .arg(slot, 2, 10, QLatin1Char('0'));
        if (!image.save(name)) return 1;
    }
    return 0;
}
