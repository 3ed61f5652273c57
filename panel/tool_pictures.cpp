#include "panel/tool_pictures.h"

#include <QToolButton>
#include <array>

static void loadPictureResources() {
    Q_INIT_RESOURCE(pictures);
}

namespace toolPictures {

const QIcon& icon(int slot) {
    // Kept to the end of the process and never destroyed: icons must not outlive the application
    // object in static destructors.
    static const auto* icons = [] {
        loadPictureResources();
        auto* loaded = new std::array<QIcon, count>;
        for (int i = 0; i < count; ++i)
            (*loaded)[i] =
                QIcon(QStringLiteral(":/pictures/tool_%1.png").arg(i, 2, 10, QLatin1Char('0')));
        return loaded;
    }();
    return icons->at(static_cast<size_t>(slot));
}

void show(QToolButton* button, int slot, const QString& tip) {
    button->setIcon(icon(slot));
    button->setToolTip(tip);
}

}  // namespace toolPictures
