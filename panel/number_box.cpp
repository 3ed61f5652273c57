/*
 * A spin box that reads typed text through read: digits with an optional sign are clamped to the
 * range, and anything else gives the minimum. fixup and valueFromText both use read.
 */
#include "panel/number_box.h"

#include <QLineEdit>
#include <algorithm>

NumberBox::NumberBox(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int NumberBox::read(const QString& text, int minimum, int maximum) {
    const QString digits = text.trimmed();
    // A leading sign counts as 1 here, so digit checking starts after it; a text that is only a
    // sign, or empty, gives the minimum.
    qsizetype first = digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'));
    if (first == digits.size()) return minimum;
    for (qsizetype i = first; i < digits.size(); ++i)
        if (digits[i] < QLatin1Char('0') || digits[i] > QLatin1Char('9')) return minimum;
    bool fits = false;
    const qlonglong value = digits.toLongLong(&fits);
    // After the digit check, toLongLong can fail only on overflow: twenty nines give the maximum,
    // and a minus sign before them gives the minimum.
    if (!fits) return digits.startsWith(QLatin1Char('-')) ? minimum : maximum;  // far out of range
    // Example: "250" in the range 0 to 100 gives 100.
    return static_cast<int>(std::clamp<qlonglong>(value, minimum, maximum));
}

int NumberBox::number() {
    interpretText();
    return value();
}

QValidator::State NumberBox::validate(QString& input, int&) const {
    bool whole = false;
    const int value = input.trimmed().toInt(&whole);
    return whole && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                             : QValidator::Intermediate;
}

void NumberBox::fixup(QString& input) const {
    input = QString::number(read(input, minimum(), maximum()));
}

int NumberBox::valueFromText(const QString& text) const {
    return read(text, minimum(), maximum());
}
