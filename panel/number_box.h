// The number boxes of the send and show-mail dialogs: a spin box whose typed text is read the
// forgiving way, a number outside the range as the nearer bound and anything else as the minimum.
#pragma once

#include <QSpinBox>

class NumberBox : public QSpinBox {
  public:
    explicit NumberBox(QWidget* parent);

    // The value of the text as it stands, read by the rule above; the box shows it from then on.
    int number();

    // The rule itself.
    static int read(const QString& text, int minimum, int maximum);

  protected:
    // Every text may be typed; only a number in range counts at once.
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
};
