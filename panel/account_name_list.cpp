#include "panel/account_name_list.h"

#include "panel/account_names.h"

AccountNameList::AccountNameList(QObject* parent) : QObject(parent) {}

bool AccountNameList::contains(const QByteArray& name) const {
    return names_.contains(name);
}

void AccountNameList::add(const QByteArray& name) {
    if (contains(name)) return;
    const QString shown = accountNames::shown(name);
    qsizetype at = 0;
    while (at < names_.size() && !accountNames::before(shown, accountNames::shown(names_[at])))
        ++at;
    names_.insert(at, name);
    emit added(name);
}

void AccountNameList::remove(const QByteArray& name) {
    if (!names_.removeOne(name)) return;
    emit removed(name);
}
