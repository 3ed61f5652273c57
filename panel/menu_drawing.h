// How the panel draws the items of its pop-up menus: one routine for every item of every menu,
// in the panel's own colours, with the menu picture set in a 20-pixel column at the left.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QMenu;
class QPainter;
class QWidget;

namespace menuDrawing {

inline const QColor black{0, 0, 0};
inline const QColor gray{128, 128, 128};
inline const QColor skyBlue{166, 202, 240};
inline const QColor menuWhite{247, 247, 255};
inline const QColor menuCheck{96, 109, 171};
inline const QColor menuLine{68, 68, 68};
inline const QColor highlightFrame{0, 0, 255};
inline const QColor highlightFill{64, 77, 123};
inline const QColor highlightCheck{64, 77, 139};
inline const QColor disabledHighlightFill{103, 103, 119};
inline const QColor disabledHighlightInner{215, 215, 231};

// The width of the line drawn around a whole menu. Item coordinates are measured from its inner
// edge, so x = 0 is the first column inside the frame.
constexpr int frameWidth = 1;

// What the routine needs to know of one item.
struct Item {
    QString caption;  // with a tab before the shortcut text, if the item has one
    QPixmap picture;  // 16 x 16, or null for none
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    bool highlighted = false;
    bool subMenu = false;
};

// Draws one item into `rect` (left L, top T, right R = L + width, bottom B = T + height), with
// every other coordinate counted from the menu's inner left edge; `font` is the menu's font.
void drawItem(QPainter& canvas, const Item& item, const QRect& rect, const QFont& font);

// Gives a menu and its sub-menus the panel's drawing, their pictures (by the items' object names)
// and the window font.
void apply(QMenu* menu);

// The same for every pop-up menu that belongs to `window`.
void applyToMenusOf(QWidget* window);

// The menu picture slot of an item, by its object name; -1 for an item without a picture.
int pictureSlot(const QString& itemName);

}  // namespace menuDrawing
