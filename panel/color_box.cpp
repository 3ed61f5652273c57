#include "panel/color_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

struct NamedColor {
    const char* name;
    QRgb rgb;
};

// The sixteen standard colours, then the four extended ones.
constexpr NamedColor namedColors[] = {
    {"Black", qRgb(0, 0, 0)},
    {"Maroon", qRgb(128, 0, 0)},
    {"Green", qRgb(0, 128, 0)},
    {"Olive", qRgb(128, 128, 0)},
    {"Navy", qRgb(0, 0, 128)},
    {"Purple", qRgb(128, 0, 128)},
    {"Teal", qRgb(0, 128, 128)},
    {"Gray", qRgb(128, 128, 128)},
    {"Silver", qRgb(192, 192, 192)},
    {"Red", qRgb(255, 0, 0)},
    {"Lime", qRgb(0, 255, 0)},
    {"Yellow", qRgb(255, 255, 0)},
    {"Blue", qRgb(0, 0, 255)},
    {"Fuchsia", qRgb(255, 0, 255)},
    {"Aqua", qRgb(0, 255, 255)},
    {"White", qRgb(255, 255, 255)},
    {"Pale Green", qRgb(192, 220, 192)},
    {"Sky Blue", qRgb(166, 202, 240)},
    {"Cream", qRgb(255, 251, 240)},
    {"Medium Gray", qRgb(160, 160, 164)},
};

// The desktop's colours, as its palette gives them when the chooser is made.
constexpr std::pair<const char*, QPalette::ColorRole> systemColors[] = {
    {"Window", QPalette::Window},
    {"Window Text", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"Alternate Base", QPalette::AlternateBase},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"Button Text", QPalette::ButtonText},
    {"Bright Text", QPalette::BrightText},
    {"Highlight", QPalette::Highlight},
    {"Highlighted Text", QPalette::HighlightedText},
    {"Tool Tip", QPalette::ToolTipBase},
    {"Tool Tip Text", QPalette::ToolTipText},
    {"Link", QPalette::Link},
    {"Visited Link", QPalette::LinkVisited},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
};

constexpr QSize swatchSize(22, 12);

QIcon swatch(const QColor& color) {
    QPixmap picture(swatchSize);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.fillRect(1, 1, swatchSize.width() - 2, swatchSize.height() - 2, color);
    painter.end();
    return QIcon(picture);
}

}  // namespace

ColorBox::ColorBox(const char* name, bool withCustom, QWidget* parent)
    : QComboBox(parent), withCustom_(withCustom) {
    setObjectName(QLatin1String(name));
    setIconSize(swatchSize);
    // A list of 16 rows that scrolls, instead of the desktop style's menu of every entry, which
    // is taller than many screens.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    setMaxVisibleItems(16);
    if (withCustom_) addItem(swatch(Qt::black), customCaption(), QColor(Qt::black));
    for (const auto& [entry, rgb] : namedColors)
        addItem(swatch(QColor(rgb)), QLatin1String(entry), QColor(rgb));
    const QPalette desktop = QApplication::palette();
    for (const auto& [entry, role] : systemColors)
        addItem(swatch(desktop.color(role)), QLatin1String(entry), desktop.color(role));
    setCurrentIndex(-1);
    connect(this, &QComboBox::activated, this, &ColorBox::entryActivated);
}

// The list keeps a scroll bar, so that the entries below the sixteen shown can be reached with
// the mouse too.
void ColorBox::showPopup() {
    QComboBox::showPopup();
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QString ColorBox::customCaption() {
    return QStringLiteral("Custom...");
}

QColor ColorBox::selected() const {
    return currentIndex() < 0 ? QColor() : itemData(currentIndex()).value<QColor>();
}

bool ColorBox::setSelected(const QColor& color) {
    const int first = withCustom_ ? 1 : 0;
    for (int i = first; i < count(); ++i) {
        if (itemData(i).value<QColor>().rgb() == color.rgb()) {
            setCurrentIndex(i);
            shown_ = i;
            return true;
        }
    }
    if (!withCustom_) return false;
    setEntryColor(0, color);
    setCurrentIndex(0);
    shown_ = 0;
    return true;
}

void ColorBox::setEntryColor(int index, const QColor& color) {
    setItemData(index, color);
    setItemIcon(index, swatch(color));
}

void ColorBox::entryActivated(int index) {
    if (withCustom_ && index == 0) {
        const QColor color =
            QColorDialog::getColor(itemData(shown_ < 0 ? 0 : shown_).value<QColor>(), this,
                                   QString(), QColorDialog::DontUseNativeDialog);
        if (!color.isValid()) {  // cancelled: the chooser keeps what it showed
            setCurrentIndex(shown_);
            return;
        }
        setEntryColor(0, color);
    }
    shown_ = index;
    emit chosen(selected());
}
