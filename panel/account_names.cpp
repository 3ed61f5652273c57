#include "panel/account_names.h"

#include <QComboBox>

namespace accountNames {

QString shown(const QByteArray& name) {
    return QString::fromUtf8(name);
}

bool before(const QString& left, const QString& right) {
    const int folded = left.compare(right, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : left < right;
}

int indexOf(const QComboBox* chooser, const QByteArray& name) {
    for (int i = 0; i < chooser->count(); ++i)
        if (chooser->itemData(i).toByteArray() == name) return i;
    return -1;
}

void insertSorted(QComboBox* chooser, const QByteArray& name) {
    const QString text = shown(name);
    int at = 0;
    while (at < chooser->count() && !before(text, chooser->itemText(at))) ++at;
    chooser->insertItem(at, text, name);
}

QList<QByteArray> items(const QComboBox* chooser) {
    QList<QByteArray> names;
    for (int i = 0; i < chooser->count(); ++i) names.append(chooser->itemData(i).toByteArray());
    return names;
}

void setItems(QComboBox* chooser, const QList<QByteArray>& names) {
    chooser->clear();
    for (const QByteArray& name : names) chooser->addItem(shown(name), name);
}

QByteArray chosen(const QComboBox* chooser) {
    return chooser->currentData().toByteArray();
}

void choose(QComboBox* chooser, const QByteArray& name) {
    chooser->setCurrentIndex(indexOf(chooser, name));
}

}  // namespace accountNames
