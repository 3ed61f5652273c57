// A line of text that acts as a link: a hand cursor, and a click signal instead of a browser.
#pragma once

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    LinkLabel(const char* name, const QString& text, const QColor& color, bool underline,
              const QString& tip, QWidget* parent);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
