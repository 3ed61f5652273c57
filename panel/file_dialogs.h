// The file dialogs of the MAIL and Account pages, built on the toolkit's own (non-native) dialog.
#pragma once

class QFileDialog;
class QWidget;

namespace fileDialogs {

// A hidden open or save dialog named `name`, whose name box's completion list closes with it.
QFileDialog* create(QWidget* parent, const char* name);

// The chosen name filter only decides what the list shows: a typed name of a file it hides still
// enables the Open button, just as Enter opens that file.
void filterListOnly(QFileDialog* dialog);

}  // namespace fileDialogs
