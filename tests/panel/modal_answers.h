// Answers for the modal dialogs of the MAIL and Account pages: each call arms a poll that acts on
// the next modal dialog of its kind as soon as it appears, the way an operator would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace panelTest {

// What a message box showed, and which of its buttons was pressed.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // button texts, in the box's order
};

template <typename Dialog, typename Act>
void onNextModal(Act act) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start(10);
}

// Presses `button` of the next message box (its escape button, as closing it would, when the box
// has no such button).
inline void answerNextBox(BoxSeen& seen, QMessageBox::StandardButton button = QMessageBox::Ok) {
    onNextModal<QMessageBox>([&seen, button](QMessageBox* box) {
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* each : box->buttons()) seen.buttons << each->text();
        QAbstractButton* press = box->button(button);
        if (!press) press = box->escapeButton();
        if (press)
            press->click();
        else
            box->reject();
    });
}

// Types `name` (best a full path) into the next file dialog and accepts it.
inline void chooseInNextFileDialog(const QString& name) {
    onNextModal<QFileDialog>([name](QFileDialog* dialog) {
        // Typed into the name box, as an operator would; the dialog's own checks then run.
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox)
            nameBox->setText(name);
        else
            dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept();
    });
}

inline void cancelNextFileDialog() {
    onNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
}

}  // namespace panelTest
