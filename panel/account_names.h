// Account names as the panel shows and chooses them. A name is the engine's byte string; lists
// show it as text but keep and compare the bytes, as the engine does (letter case counts).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QComboBox;

namespace accountNames {

inline constexpr char defaultUser[] = "admin";
inline constexpr char defaultPassword[] = "vorpa";

// How a name or password is shown.
QString shown(const QByteArray& name);

// The order of sorted lists: by the shown text ignoring letter case, then by the exact text.
bool before(const QString& left, const QString& right);

// Combo box items, each holding its name's bytes.
int indexOf(const QComboBox* chooser, const QByteArray& name);
void insertSorted(QComboBox* chooser, const QByteArray& name);
QList<QByteArray> items(const QComboBox* chooser);
void setItems(QComboBox* chooser, const QList<QByteArray>& names);
// The chosen name; empty when nothing is chosen.
QByteArray chosen(const QComboBox* chooser);
void choose(QComboBox* chooser, const QByteArray& name);

}  // namespace accountNames
