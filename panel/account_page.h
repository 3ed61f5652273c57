// The "Account" page: the accounts given to the engine.
#pragma once

#include <QWidget>

class AccountPage : public QWidget {
    Q_OBJECT
  public:
    explicit AccountPage(QWidget* parent);

    // The one account every run starts with, shown on the page and registered with the engine.
    void addDefaultAccount();
};
