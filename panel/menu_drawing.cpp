/*
 * Draws every pop-up menu item of the panel through one shared proxy style. apply gives a menu
 * that style, the window font and one picture per action, looked up by object name, and then
 * recurses into sub-menus. When Qt paints a menu, MenuStyle fills the background and the frame
 * itself, turns each menu-item option into an Item and hands it to drawItem, which draws in fixed
 * pixel columns. sizeFromContents reserves room for that same layout, so the sizing and drawing
 * constants must change together.
 */
#include "panel/menu_drawing.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <utility>

#include "panel/look.h"
#include "panel/menu_pictures.h"

namespace menuDrawing {

namespace {

// Items with a picture, by object name; every other item has none.
constexpr std::pair<const char*, int> itemPictures[] = {
    {"N1", menuPictures::clearLog},        // ログ消去
    {"SMTP1", menuPictures::server},       // SMTP
    {"POP31", menuPictures::server},       // POP3
    {"N2", menuPictures::exitProgram},     // 終了
    {"N29", menuPictures::openFile},       // 開く
    {"N5", menuPictures::undo},            // 元に戻す
    {"N21", menuPictures::cut},            // 切り取り
    {"N24", menuPictures::copy},           // コピー
    {"N22", menuPictures::paste},          // 貼り付け
    {"N23", menuPictures::deleteText},     // 削除 (editor)
    {"N30", menuPictures::newAccount},     // 新規追加
    {"N31", menuPictures::deleteAccount},  // 削除 (account)
    {"N32", menuPictures::openFile},       // 読み込み
};

// Left of the caption, and the room kept right of it for a sub-menu arrow.
constexpr int captionLeft = 24;
// captionLeft is the 20-pixel picture column plus a 4-pixel gap. arrowRoom covers the sub-menu
// arrow, which drawCaption places from 12 to 8 pixels left of the item's right edge.
constexpr int arrowRoom = 20;
// A separator is as high as it needs to be for its line two pixels below its top, centred.
constexpr int separatorHeight = 5;

// Rectangles exclude their right and bottom edges.
void fill(QPainter& canvas, int left, int top, int right, int bottom, const QColor& color) {
    // Width and height come from the exclusive edges, so left 0 and right 20 fill 20 columns; an
    // empty or inverted rectangle draws nothing.
    if (right > left && bottom > top) canvas.fillRect(left, top, right - left, bottom - top, color);
}

// A one-pixel outline in `pen` around a `brush` fill.
void box(QPainter& canvas, int left, int top, int right, int bottom, const QColor& pen,
         const QColor& brush) {
    // The whole rectangle takes the pen colour first, then all but its outer ring of pixels is
    // covered with the brush colour, so for 0..R the outline is columns 0 and R - 1.
    fill(canvas, left, top, right, bottom, pen);
    fill(canvas, left + 1, top + 1, right - 1, bottom - 1, brush);
}

void drawPicture(QPainter& canvas, const QPixmap& picture, int x, int y) {
    // A null pixmap leaves the column empty; any other picture is scaled into a 16 x 16 square.
    if (!picture.isNull()) canvas.drawPixmap(QRect(x, y, 16, 16), picture);
}

void drawCaption(QPainter& canvas, const Item& item, const QRect& rect, const QFont& font,
                 const QColor& text, const QColor& background) {
    canvas.setFont(font);
    canvas.setPen(text);
    canvas.setBackground(background);
    canvas.setBackgroundMode(Qt::OpaqueMode);
    // Opaque mode paints the text on `background`, which callers set to the colour already filled
    // beneath it. With no tab, indexOf gives -1 and left(-1) is the whole caption; for
    // "Copy\tCtrl+C" it gives "Copy" and "Ctrl+C".
    const int tab = item.caption.indexOf(QLatin1Char('\t'));
    // The text starts 3 pixels below the top, the same 3 pixels that sizeFromContents adds to the
    // height, and it stops arrowRoom short of the right edge.
    const QRect area(rect.left() + captionLeft, rect.top() + 3,
                     rect.width() - captionLeft - arrowRoom, rect.height() - 3);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    canvas.drawText(area, flags, item.caption.left(tab));
    if (tab >= 0)
        canvas.drawText(area, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                        item.caption.mid(tab + 1));
    canvas.setBackgroundMode(Qt::TransparentMode);
    if (item.subMenu) {
        // The arrow points right with its tip 8 pixels inside the right edge, centred vertically:
        // a 22-pixel item at top 0 gets points at y 7, 11 and 15.
        const int x = rect.left() + rect.width() - 12;
        const int y = rect.top() + rect.height() / 2;
        canvas.setRenderHint(QPainter::Antialiasing, true);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(text);
        canvas.drawPolygon(QPolygon({QPoint(x, y - 4), QPoint(x + 4, y), QPoint(x, y + 4)}));
        canvas.setRenderHint(QPainter::Antialiasing, false);
    }
}

// The check box of a checked item, or the item's own picture.
void drawMark(QPainter& canvas, const Item& item, int top, int bottom, const QColor& pen,
              const QColor& brush) {
    // A checked item shows the check mark on an outlined box from x 1 to 18 in place of its own
    // picture.
    if (item.checked) {
        box(canvas, 1, top + 1, 18, bottom - 1, pen, brush);
        drawPicture(canvas, menuPictures::pixmap(menuPictures::checkMark), 2, top + 1);
    } else {
        drawPicture(canvas, item.picture, 2, top + 1);
    }
}

class MenuStyle : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuEmptyArea) {
            painter->fillRect(option->rect, menuWhite);
            return;
        }
        if (element != CE_MenuItem || !menuItem) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        Item item;
        item.caption = menuItem->text;
        item.picture = menuItem->icon.pixmap(QSize(16, 16));
        item.separator = menuItem->menuItemType == QStyleOptionMenuItem::Separator;
        item.enabled = menuItem->state.testFlag(State_Enabled);
        item.checked =
            menuItem->checkType != QStyleOptionMenuItem::NotCheckable && menuItem->checked;
        item.highlighted = !item.separator && menuItem->state.testFlag(State_Selected);
        item.subMenu = menuItem->menuItemType == QStyleOptionMenuItem::SubMenu;
        // The item's rectangle is in the menu's coordinates, frame included.
        painter->save();
        // Shifting the painter by frameWidth and the rectangle back by the same amount keeps every
        // pixel where it was, while drawItem's fixed columns now count from inside the frame. An
        // item at menu x 1 gets left 0, and drawItem's fill from x 0 lands on menu x 1.
        painter->translate(frameWidth, frameWidth);
        drawItem(*painter, item, menuItem->rect.translated(-frameWidth, -frameWidth),
                 menuItem->font);
        painter->restore();
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
            case PE_PanelMenu:
                painter->fillRect(option->rect, menuWhite);
                return;
            case PE_FrameMenu: {
                const QRect& r = option->rect;
                // Each edge gets a band frameWidth pixels thick. QRect::bottom() is top + height -
                // 1, so for a 50-pixel-high menu at 0 the bottom band is row 49.
                painter->fillRect(r.left(), r.top(), r.width(), frameWidth, menuLine);
                painter->fillRect(r.left(), r.bottom() + 1 - frameWidth, r.width(), frameWidth,
                                  menuLine);
                painter->fillRect(r.left(), r.top(), frameWidth, r.height(), menuLine);
                painter->fillRect(r.right() + 1 - frameWidth, r.top(), frameWidth, r.height(),
                                  menuLine);
                return;
            }
            default:
                QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            // The panel width equals the frame drawn above, and zero margins let item rectangles
            // start right at the frame's inner edge, where drawItem expects x 0.
            case PM_MenuPanelWidth:
                return frameWidth;
            case PM_MenuHMargin:
            case PM_MenuVMargin:
                return 0;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    // The toolkit's own sizes, made room for the bold caption of a highlighted item and for the
    // separator's line.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !menuItem) return size;
        if (menuItem->menuItemType == QStyleOptionMenuItem::Separator)
            return {size.width(), separatorHeight};
        // The caption is measured in bold because a highlighted item is drawn bold, so its caption
        // still fits when the mouse moves over it.
        QFont bold = menuItem->font;
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const QString caption = menuItem->text;
        const int tab = caption.indexOf(QLatin1Char('\t'));
        int text = metrics.horizontalAdvance(caption.left(tab));
        // A shortcut adds a 16-pixel gap plus its own width: parts 30 and 40 pixels wide give 86,
        // so the item is at least 24 + 86 + 20 = 130 wide.
        if (tab >= 0) text += 16 + metrics.horizontalAdvance(caption.mid(tab + 1));
        // The height fits the 16-pixel picture or the bold font, whichever is taller, below the
        // caption's 3-pixel top offset.
        return {std::max(size.width(), captionLeft + text + arrowRoom),
                std::max(size.height(), 3 + std::max(metrics.height(), 16))};
    }

    // Disabled items light up under the mouse too, in their own colours.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Returning 1 lets a disabled item become the active one, and this is what makes
        // drawItem's highlighted-and-disabled branch reachable.
        if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style for every menu, owned by the application.
QStyle* menuStyle() {
    // A QPointer, so that once the application deletes the style it owns, the next call builds a
    // new style rather than returning a dangling pointer.
    static QPointer<MenuStyle> style;
    if (!style) {
        style = new MenuStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

}  // namespace

// Every shape sits at fixed columns between x 0 and R. An unhighlighted item gets a menuWhite row
// with a gray picture column. An enabled highlighted item gets a highlightFrame outline filled
// with highlightFill, sky blue from column 20, and a bold caption. A disabled highlighted item
// gets the same frame in the disabled colours. The painter state is restored at the end.
void drawItem(QPainter& canvas, const Item& item, const QRect& rect, const QFont& font) {
    const int T = rect.top();
    const int R = rect.left() + rect.width();
    const int B = rect.top() + rect.height();
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    if (!item.highlighted) {
        fill(canvas, 0, T, R, B, menuWhite);
        fill(canvas, 0, T, 20, B, gray);
        if (item.enabled) {
            drawMark(canvas, item, T, B, black, menuCheck);
            // The separator is one row at top + 2, from column 26 to R, which centres it in the
            // 5-row separator.
            if (item.separator)
                fill(canvas, 26, T + 2, R, T + 3, menuLine);
            else
                drawCaption(canvas, item, rect, font, black, menuWhite);
        } else {
            drawCaption(canvas, item, rect, font, gray, menuWhite);
            drawPicture(canvas, item.picture, 2, T + 2);
        }
    } else if (item.enabled) {
        box(canvas, 0, T, R, B, highlightFrame, highlightFill);
        // Columns 20 to R - 1 inside the frame turn sky blue while the picture column keeps
        // highlightFill, and the caption's opaque background uses the same sky blue.
        fill(canvas, 20, T + 1, R - 1, B - 1, skyBlue);
        drawMark(canvas, item, T, B, highlightFrame, highlightCheck);
        QFont bold = font;
        bold.setBold(true);
        drawCaption(canvas, item, rect, bold, black, skyBlue);
    } else {
        box(canvas, 0, T, R, B, highlightFrame, disabledHighlightFill);
        fill(canvas, 20, T + 1, R - 1, B - 1, disabledHighlightInner);
        drawPicture(canvas, item.picture, 2, T + 1);
        drawCaption(canvas, item, rect, font, gray, disabledHighlightInner);
    }
    canvas.restore();
}

int pictureSlot(const QString& itemName) {
    for (const auto& [name, slot] : itemPictures)
        if (itemName == QLatin1String(name)) return slot;
    return -1;
}

void apply(QMenu* menu) {
    menu->setStyle(menuStyle());
    menu->setFont(look::windowFont());
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        const int slot = pictureSlot(item->objectName());
        // An item without a table entry gets an empty icon, which clears any icon set earlier.
        // Only actions present at this call are covered.
        item->setIcon(slot < 0 ? QIcon() : QIcon(menuPictures::pixmap(slot)));
        item->setIconVisibleInMenu(true);
        // Sub-menus are reached through their actions, so styling the top menu styles the whole
        // tree.
        if (QMenu* sub = item->menu()) apply(sub);
    }
}

void applyToMenusOf(QWidget* window) {
    // Sub-menus are found both here and through their parent menu; applying twice is harmless.
    for (QMenu* menu : window->findChildren<QMenu*>()) apply(menu);
}

}  // namespace menuDrawing
