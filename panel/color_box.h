// A colour chooser: a drop-down list of named colours (standard, extended and the desktop's system
// colours), optionally headed by a custom entry that asks for any colour through a colour dialog.
#pragma once

#include <QColor>
#include <QComboBox>

class ColorBox : public QComboBox {
    Q_OBJECT
  public:
    ColorBox(const char* name, bool withCustom, QWidget* parent);

    // The colour the chooser shows.
    QColor selected() const;
    // Shows `color` without announcing it as the operator's choice: the first entry of that colour,
    // or the custom entry holding it. False when the chooser has no such entry.
    bool setSelected(const QColor& color);

    static QString customCaption();

    void showPopup() override;

  signals:
    // The operator picked a colour.
    void chosen(const QColor& color);

  private:
    void entryActivated(int index);
    void setEntryColor(int index, const QColor& color);

    bool withCustom_;
    int shown_ = -1;  // the entry shown before the operator's last pick
};
