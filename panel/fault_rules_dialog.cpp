#include "panel/fault_rules_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <climits>

#include "panel/dialog_parts.h"
#include "panel/number_box.h"

namespace {

const QString hintText = QStringLiteral(
    "1行に1ルール (#で始まる行はコメント): smtp|pop3 ステージ 動作 [条件]\n"
    "動作: reply \"応答\" | drop | delay ミリ秒 | stall ミリ秒\n"
    "条件: user=名前 times=回数 every=N chance=確率 (0〜1)\n"
    "例: smtp RCPT reply \"452 4.2.2 Mailbox full\" user=bob times=2\n"
    "例: pop3 RETR drop every=3");

QFont rulesFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

}  // namespace

int faultRuleCount(const QString& text) {
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString words = line.trimmed();
        if (!words.isEmpty() && !words.startsWith(QLatin1Char('#'))) ++count;
    }
    return count;
}

// Created hidden at program start and only shown and hidden afterwards.
FaultRulesDialog::FaultRulesDialog(QWidget* owner) : QDialog(owner), owner_(owner) {
    dialogParts::frame(this, "FaultRulesDialog", QStringLiteral("障害ルール"), {520, 318});

    Hint = dialogParts::placed(new QLabel(hintText, this), "Hint", {12, 8, 496, 84});
    Hint->setTextFormat(Qt::PlainText);
    Hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    RulesText = dialogParts::placed(new QPlainTextEdit(this), "RulesText", {12, 96, 496, 144});
    RulesText->setFont(rulesFont());
    RulesText->setLineWrapMode(QPlainTextEdit::NoWrap);  // a rule is one line

    dialogParts::placed(new QLabel(QStringLiteral("シード"), this), "SeedLabel", {12, 253, 44, 16});
    Seed = dialogParts::placed(new NumberBox(this), "Seed", {58, 249, 110, 22});
    Seed->setRange(0, INT_MAX);
    Seed->setToolTip(QStringLiteral("chance= の抽選の種"));
    dialogParts::placed(new QLabel(QStringLiteral("適用後に始まるセッションから有効です"), this),
                        "StartNote", {184, 253, 324, 16});

    ApplyButton = dialogParts::placed(new QPushButton(QStringLiteral("適用"), this), "ApplyButton",
                                      {12, 283, 81, 25});
    ClearButton = dialogParts::placed(new QPushButton(QStringLiteral("クリア"), this),
                                      "ClearButton", {101, 283, 81, 25});
    CloseButton = dialogParts::placed(new QPushButton(QStringLiteral("閉じる"), this),
                                      "CloseButton", {427, 283, 81, 25});
    connect(ApplyButton, &QPushButton::clicked, this, &FaultRulesDialog::apply);
    connect(ClearButton, &QPushButton::clicked, this, &FaultRulesDialog::clearRules);
    connect(CloseButton, &QPushButton::clicked, this, &FaultRulesDialog::reject);
}

void FaultRulesDialog::showBesideOwner() {
    if (!isVisible()) {
        RulesText->setPlainText(appliedText_);
        Seed->setValue(appliedSeed_);
    }
    dialogParts::showBeside(this, owner_);
    RulesText->setFocus();
}

void FaultRulesDialog::apply() {
    const QString text = RulesText->toPlainText();
    if (!sendRules(text)) return;
    appliedSeed_ = Seed->number();
    engine_.setFaultSeed(static_cast<uint32_t>(appliedSeed_));
    applied(text);
}

void FaultRulesDialog::clearRules() {
    sendRules({});
    RulesText->clear();
    applied({});
}

bool FaultRulesDialog::sendRules(const QString& text) {
    const QByteArray rules = text.toUtf8();
    std::string error;
    // The engine takes the text as a zero-terminated string and would lose the rest after a zero.
    if (rules.contains('\0'))
        error = "NUL文字が含まれています";
    else if (engine_.setFaultRules(rules.constData(), error))
        return true;
    QMessageBox::critical(
        this, QApplication::applicationDisplayName(),
        QStringLiteral("障害ルールを適用できません: ") +
            QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size())));
    return false;
}

void FaultRulesDialog::applied(const QString& text) {
    appliedText_ = text;
    hide();
    const int count = faultRuleCount(text);
    emit statusMessage(count == 0 ? QStringLiteral("障害ルールをクリアしました")
                                  : QStringLiteral("障害ルールを%1件適用しました").arg(count));
}
