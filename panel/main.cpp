// Marrowin: the control panel of the test mail server.
#include <QApplication>

#include "panel/main_window.h"
#include "panel/qt_translation.h"
#include "panel/quit_signals.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marrowin"));
    qtTranslation::installJapanese(app);
    int result;
    {
        const auto form = createForms();
        closeOnQuitSignals(form.get());
        form->show();
        result = QApplication::exec();
    }  // the main window's destruction stops both servers
    return result;
}
