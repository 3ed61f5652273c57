// The main window's status bar: panel 0 shows the engine's version, panel 1 the outcome of the
// operator's last action.
#pragma once

#include <QStatusBar>

class QLabel;

class MainStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit MainStatusBar(QWidget* parent);

    // "Ver " and the version the engine reports in thousandths.
    void showVersion(int version);
    QString versionText() const;

    void setStatus(const QString& text);
    QString status() const;

  private:
    QLabel* versionPanel_;
    QLabel* statusPanel_;
};
