// Qt's own texts (the buttons and labels of the standard file, font, colour and message dialogs)
// in Japanese, to match the rest of the panel.
#pragma once

#include <QString>

class QCoreApplication;

namespace qtTranslation {

// Installs Qt's Japanese translation from `folder` (Qt's translation folder unless given) into the
// application. False when it is not there, as on a system without qt6-translations-l10n: the
// dialogs then keep Qt's English texts.
bool installJapanese(QCoreApplication& application, const QString& folder = {});

}  // namespace qtTranslation
