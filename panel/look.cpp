#include "panel/look.h"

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

}  // namespace look
