#include "panel/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>

namespace fileDialogs {

namespace {

// Lists the entries the model marks as matching the name filter (folders always match).
class MatchingEntries : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        return sourceModel()->index(row, 0, parent).flags().testFlag(Qt::ItemIsEnabled);
    }
};

// The completion list is a window of its own: it stays on screen after the dialog has gone unless
// it is closed too. The prefix is forgotten as well, or a folder listing that arrives later would
// open the list again.
void closeCompletionWith(QFileDialog* dialog) {
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!nameBox || !nameBox->completer()) return;
    QCompleter* completer = nameBox->completer();
    QObject::connect(dialog, &QDialog::finished, completer, [completer] {
        completer->setCompletionPrefix(QString());
        completer->popup()->hide();
    });
}

}  // namespace

QFileDialog* create(QWidget* parent, const char* name) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QLatin1String(name));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    closeCompletionWith(dialog);
    return dialog;
}

// The dialog enables Open only for a name its model lists, while Enter opens any existing file.
// With the filter disabling rather than hiding entries, the model knows every file and the list
// still shows only the matching ones.
void filterListOnly(QFileDialog* dialog) {
    auto* files = dialog->findChild<QFileSystemModel*>();
    if (!files) return;
    files->setNameFilterDisables(true);
    dialog->setProxyModel(new MatchingEntries(dialog));
}

}  // namespace fileDialogs
