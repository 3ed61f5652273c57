#include "panel/quit_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include "platform/quit_signals.h"

void closeOnQuitSignals(QWidget* window) {
    const int quit = platform::quitSignalDescriptor();
    if (quit < 0) return;
    auto* notifier = new QSocketNotifier(quit, QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        platform::drainQuitSignals();
        window->close();
    });
}
