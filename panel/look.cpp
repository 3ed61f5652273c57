#include "panel/look.h"

#include <QGroupBox>
#include <QStringList>

namespace look {

namespace {
const QString designFamily = QStringLiteral("ＭＳ Ｐゴシック");
}

QFont windowFont() {
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            designFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
        return true;
    }();
    (void)substituted;
    QFont font(designFamily);
    font.setPixelSize(12);
    return font;
}

void frameGroup(QGroupBox* group) {
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 2px groove rgb(192,192,192); margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
}

}  // namespace look
