// How menu items are drawn: the four cases of the drawing routine pixel by pixel, then the log
// menu as the operator sees it (checked, highlighted and disabled items, separators, pictures).
// labels: panel
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "panel/config_page.h"
#include "panel/main_window.h"
#include "panel/menu_drawing.h"
#include "panel/menu_pictures.h"
#include "tests/panel/fake_engine.h"

using namespace menuDrawing;

namespace {

// A pixel to look at: x absolute, y counted from the item's top; `bottom` counts y from B instead.
struct Probe {
    int x;
    int y;
    QColor color;
    bool fromBottom = false;
};
using Probes = QList<Probe>;

// The item drawn in the tests: 150 x 21 at top 10, on a colour the routine never uses.
constexpr int top = 10;
constexpr int right = 150;
constexpr int height = 21;
constexpr int bottom = top + height;
const QColor untouched(255, 0, 255);
const QColor pictureColor(1, 2, 3);

QImage draw(const Item& item) {
    QImage image(right + 10, bottom + 10, QImage::Format_RGB32);
    image.fill(untouched);
    QPainter canvas(&image);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);  // so that glyphs show the text colour itself
    drawItem(canvas, item, QRect(0, top, right, height), font);
    return image;
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// The caption's area, and the pixels in it that differ from `background`.
int inkIn(const QImage& image, const QColor& background, QColor* darkest = nullptr) {
    int ink = 0;
    int least = 3 * 256;
    for (int y = top + 3; y < bottom - 1; ++y) {
        for (int x = 24; x < right - 20; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == background) continue;
            ++ink;
            const int sum = c.red() + c.green() + c.blue();
            if (sum < least && darkest) {
                least = sum;
                *darkest = c;
            }
        }
    }
    return ink;
}

Item item(bool highlighted, bool enabled, bool checked = false, bool withPicture = true) {
    Item result;
    result.caption = QStringLiteral("再起動");
    result.highlighted = highlighted;
    result.enabled = enabled;
    result.checked = checked;
    if (withPicture) {
        QPixmap picture(16, 16);
        picture.fill(pictureColor);
        result.picture = picture;
    }
    return result;
}

// The menu's own pixels, and where an item lies in them (frame included).
struct Shot {
    QImage image;
    QRect item;
};

Shot shoot(QMenu* menu, QAction* action) {
    menu->popup(QPoint(40, 40));
    if (!QTest::qWaitForWindowExposed(menu)) return {};
    return {menu->grab().toImage(), menu->actionGeometry(action)};
}

}  // namespace

Q_DECLARE_METATYPE(Item)
Q_DECLARE_METATYPE(Probes)

class MenuDrawingTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Marrowin")); }
    void cases_data();
    void cases();
    void captions();
    void logMenu();
    void highlightedItems_data();
    void highlightedItems();
    void everyMenuOfTheWindow();
};

void MenuDrawingTest::cases_data() {
    QTest::addColumn<Item>("item");
    QTest::addColumn<Probes>("probes");
    const QColor pic = pictureColor;
    // Outside the item nothing changes.
    const Probes outside = {{0, -1, untouched}, {right, 5, untouched}, {5, 0, untouched, true}};

    QTest::newRow("plain") << item(false, true)
                           << outside + Probes{{0, 0, gray},
                                               {19, 5, gray},
                                               {19, -1, gray, true},
                                               {20, 0, menuWhite},
                                               {right - 1, -1, menuWhite, true},
                                               {1, 1, gray},
                                               {2, 1, pic},
                                               {17, 16, pic},
                                               {18, 1, gray},
                                               {2, 17, gray}};
    QTest::newRow("plain, checked")
        << item(false, true, true) << outside + Probes{{0, 5, gray},
                                                       {1, 1, black},
                                                       {17, 1, black},
                                                       {1, -2, black, true},
                                                       {17, -2, black, true},
                                                       {18, 5, gray},
                                                       {5, -3, menuCheck, true},
                                                       {19, 5, gray},
                                                       {20, 5, menuWhite}};
    QTest::newRow("disabled") << item(false, false)
                              << outside +
                                     Probes{{0, 0, gray},       {19, 5, gray},
                                            {20, 0, menuWhite}, {right - 1, -1, menuWhite, true},
                                            {2, 1, gray},       {2, 2, pic},
                                            {17, 17, pic},      {2, 18, gray}};
    QTest::newRow("highlighted") << item(true, true)
                                 << outside + Probes{{0, 0, highlightFrame},
                                                     {right - 1, 0, highlightFrame},
                                                     {0, -1, highlightFrame, true},
                                                     {right - 1, -1, highlightFrame, true},
                                                     {1, 1, highlightFill},
                                                     {19, 1, highlightFill},
                                                     {1, -2, highlightFill, true},
                                                     {20, 1, skyBlue},
                                                     {right - 2, -2, skyBlue, true},
                                                     {2, 1, pic},
                                                     {17, 16, pic}};
    QTest::newRow("highlighted, checked")
        << item(true, true, true)
        << outside + Probes{{0, 0, highlightFrame},         {1, 1, highlightFrame},
                            {17, -2, highlightFrame, true}, {5, -3, highlightCheck, true},
                            {18, 5, highlightFill},         {20, 5, skyBlue}};
    QTest::newRow("highlighted, disabled")
        << item(true, false)
        << outside + Probes{{0, 0, highlightFrame},
                            {right - 1, -1, highlightFrame, true},
                            {1, 1, disabledHighlightFill},
                            {19, -2, disabledHighlightFill, true},
                            {20, 1, disabledHighlightInner},
                            {right - 2, -2, disabledHighlightInner, true},
                            {2, 1, pic},
                            {17, 16, pic},
                            {2, 17, disabledHighlightFill}};
    Item separator;
    separator.separator = true;
    QTest::newRow("separator") << separator
                               << outside + Probes{{0, 2, gray},
                                                   {19, 2, gray},
                                                   {25, 2, menuWhite},
                                                   {26, 2, menuLine},
                                                   {right - 1, 2, menuLine},
                                                   {26, 1, menuWhite},
                                                   {26, 3, menuWhite}};
}

void MenuDrawingTest::cases() {
    QFETCH(Item, item);
    QFETCH(Probes, probes);
    const QImage image = draw(item);
    for (const Probe& probe : probes) {
        const int y = (probe.fromBottom ? bottom : top) + probe.y;
        QVERIFY2(at(image, probe.x, y) == probe.color,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(probe.x)
                                .arg(y)
                                .arg(at(image, probe.x, y).name(), probe.color.name())));
    }
}

// Captions: black, or gray when disabled; bold only when highlighted and enabled.
void MenuDrawingTest::captions() {
    QColor darkest;
    const int plain = inkIn(draw(item(false, true)), menuWhite, &darkest);
    QCOMPARE(darkest, black);
    inkIn(draw(item(false, false)), menuWhite, &darkest);
    QCOMPARE(darkest, gray);
    const int bold = inkIn(draw(item(true, true)), skyBlue, &darkest);
    QCOMPARE(darkest, black);
    QVERIFY2(bold > plain * 11 / 10, qPrintable(QStringLiteral("%1 / %2").arg(bold).arg(plain)));
    const int disabled = inkIn(draw(item(true, false)), disabledHighlightInner, &darkest);
    QCOMPARE(darkest, gray);
    QVERIFY(disabled < bold);
}

// The log menu as shown: "認証" is checked while authentication is required and shows the check
// picture in a filled box; a separator is a line from x = 26 inside the frame; items keep their
// pictures in the 20-pixel column.
void MenuDrawingTest::logMenu() {
    auto form = createForms();
    form->PopupMenu1Popup();
    QVERIFY(form->TabSheet5->CheckBox1->isChecked());
    QVERIFY(form->N12->isChecked());
    const int fw = frameWidth;

    const Shot settings = shoot(form->N11, form->N12);
    QVERIFY(!settings.image.isNull());
    const QRect checked = settings.item;
    const int T = checked.top();
    const int B = checked.top() + checked.height();
    QCOMPARE(settings.image.pixelColor(fw + 1, T + 1), black);
    QCOMPARE(settings.image.pixelColor(fw + 17, B - 2), black);
    QCOMPARE(settings.image.pixelColor(fw + 5, B - 3), menuCheck);
    QCOMPARE(settings.image.pixelColor(fw + 18, B - 3), gray);
    bool tick = false;  // the check picture is white on the box
    for (int y = T + 2; y < B - 2; ++y)
        for (int x = fw + 2; x < fw + 17; ++x) tick |= settings.image.pixelColor(x, y) == Qt::white;
    QVERIFY(tick);
    const QRect unchecked = form->N11->actionGeometry(form->N13);  // メールスルー, off at start
    QCOMPARE(settings.image.pixelColor(fw + 5, unchecked.bottom() - 1), gray);
    form->N11->hide();

    const Shot smtp = shoot(form->SMTP1, form->N18);
    QVERIFY(!smtp.image.isNull());
    const int line = smtp.item.top() + 2;
    QCOMPARE(smtp.image.pixelColor(fw + 26, line), menuLine);
    QCOMPARE(smtp.image.pixelColor(smtp.image.width() - 1 - fw, line), menuLine);
    QCOMPARE(smtp.image.pixelColor(fw + 25, line), menuWhite);
    QCOMPARE(smtp.image.pixelColor(fw + 19, line), gray);
    QCOMPARE(smtp.item.height(), 5);
    const int middle = form->SMTP1->actionGeometry(form->N7).center().y();
    QCOMPARE(smtp.image.pixelColor(fw + 19, middle), gray);
    QCOMPARE(smtp.image.pixelColor(fw + 20, middle), menuWhite);
    QCOMPARE(smtp.image.pixelColor(0, middle), menuLine);  // the frame
    form->SMTP1->hide();

    // "ログ消去" shows menu picture 4 at (2, T + 1), drawn over the gray column.
    const Shot log = shoot(form->PopupMenu1, form->N1);
    QVERIFY(!log.image.isNull());
    QImage expected(16, 16, QImage::Format_RGB32);
    expected.fill(gray);
    QPainter(&expected).drawPixmap(0, 0, menuPictures::pixmap(menuPictures::clearLog));
    QCOMPARE(
        log.image.copy(fw + 2, log.item.top() + 1, 16, 16).convertToFormat(QImage::Format_RGB32),
        expected);
    QVERIFY(expected != QImage(16, 16, QImage::Format_RGB32));
    form->PopupMenu1->hide();
}

void MenuDrawingTest::highlightedItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("column");
    QTest::addColumn<QColor>("caption");
    QTest::newRow("再起動") << "N7" << highlightFill << skyBlue;
    QTest::newRow("起動中 (disabled)") << "N8" << disabledHighlightFill << disabledHighlightInner;
}

// Highlighting follows the active item, disabled ones included.
void MenuDrawingTest::highlightedItems() {
    QFETCH(QString, name);
    QFETCH(QColor, column);
    QFETCH(QColor, caption);
    auto form = createForms();
    auto* action = form->SMTP1->findChild<QAction*>(name);
    QVERIFY(action);
    form->SMTP1->popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(form->SMTP1));
    form->SMTP1->setActiveAction(action);
    QCOMPARE(form->SMTP1->activeAction(), action);
    const QImage image = form->SMTP1->grab().toImage();
    const QRect rect = form->SMTP1->actionGeometry(action);
    const int fw = frameWidth;
    QCOMPARE(image.pixelColor(fw, rect.top()), highlightFrame);
    QCOMPARE(image.pixelColor(fw + 1, rect.top() + 1), column);
    QCOMPARE(image.pixelColor(fw + 20, rect.top() + 1), caption);
    form->SMTP1->hide();
}

// Every pop-up menu of the main window and its pages is drawn the same way.
void MenuDrawingTest::everyMenuOfTheWindow() {
    auto form = createForms();
    const QStyle* drawing = form->PopupMenu1->style();
    QVERIFY(drawing != QApplication::style());
    const auto menus = form->findChildren<QMenu*>();
    QVERIFY(menus.size() >= 5);  // PopupMenu1 and its four sub-menus at least
    for (QMenu* menu : menus) QVERIFY2(menu->style() == drawing, qPrintable(menu->objectName()));
}

QTEST_MAIN(MenuDrawingTest)
#include "menu_drawing_test.moc"
