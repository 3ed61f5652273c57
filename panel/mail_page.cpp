#include "panel/mail_page.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "panel/look.h"
#include "panel/text_window_adapter.h"

MailPage::MailPage(QWidget* parent) : QWidget(parent) {
    Memo4 = new QPlainTextEdit(this);
    Memo4->setObjectName(QStringLiteral("Memo4"));
    Memo4->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colors = Memo4->palette();
    colors.setColor(QPalette::Base, look::gray);
    colors.setColor(QPalette::Text, Qt::black);
    Memo4->setPalette(colors);
    Memo4Window = new TextWindowAdapter(Memo4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Memo4);
}
