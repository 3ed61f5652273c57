// The panel's one list of account names: the Account page keeps it and the MAIL dialogs choose
// from it. Sorted as the lists show names, one entry per name (compared byte for byte).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class AccountNameList : public QObject {
    Q_OBJECT
  public:
    explicit AccountNameList(QObject* parent = nullptr);

    bool contains(const QByteArray& name) const;
    // A name already held stays as it is, with no signal.
    void add(const QByteArray& name);
    void remove(const QByteArray& name);
    const QList<QByteArray>& names() const { return names_; }

  signals:
    void added(const QByteArray& name);
    void removed(const QByteArray& name);

  private:
    QList<QByteArray> names_;
};
