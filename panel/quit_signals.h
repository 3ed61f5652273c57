// SIGINT and SIGTERM close the main window, so a terminal's Ctrl+C or a service manager's stop
// runs the same shutdown as the exit button.
#pragma once

class QWidget;

// Installs the handlers; the window is closed on the GUI thread. Call once, after the
// application object exists.
void closeOnQuitSignals(QWidget* window);
