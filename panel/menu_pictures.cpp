#include "panel/menu_pictures.h"

#include <array>

static void loadMenuPictureResources() {
    Q_INIT_RESOURCE(menu_pictures);
}

namespace menuPictures {

const QPixmap& pixmap(int slot) {
    // Kept to the end of the process and never destroyed, like the tool bar pictures: pixmaps must
    // not outlive the application object in static destructors.
    static const auto* pixmaps = [] {
        loadMenuPictureResources();
        auto* loaded = new std::array<QPixmap, count + 1>;
        for (int i = 0; i < count; ++i)
            (*loaded)[i] =
                QPixmap(QStringLiteral(":/pictures/menu_%1.png").arg(i, 2, 10, QLatin1Char('0')));
        return loaded;
    }();
    if (slot < 0 || slot >= count) return pixmaps->back();
    return pixmaps->at(static_cast<size_t>(slot));
}

}  // namespace menuPictures
