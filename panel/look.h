// Colours and the window font shared by the main window, its pages and the dialogs.
#pragma once

#include <QColor>
#include <QFont>

class QGroupBox;

namespace look {

inline const QColor gray{128, 128, 128};
inline const QColor silver{192, 192, 192};
inline const QColor skyBlue{166, 202, 240};
inline const QColor paleGreen{192, 220, 192};
inline const QColor cream{255, 251, 240};
inline const QColor navy{0, 0, 128};
inline const QColor linkBlue{0, 0, 96};

// The window font the panel was laid out for. Debian does not ship it, so the family name is
// mapped to the Japanese proportional fonts that it does ship.
QFont windowFont();

// A framed group as the panel was drawn: an etched frame with the caption set into its top line.
// The desktop style's own frame barely shows on the window's gray.
void frameGroup(QGroupBox* group);

}  // namespace look
