// The Color page against a recording engine: the colour choosers and "default", the custom colour
// dialog, the font buttons, the transparency slider and the About box's links.
// labels: panel
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "panel/color_box.h"
#include "panel/color_page.h"
#include "panel/link_label.h"
#include "panel/log_view.h"
#include "panel/main_window.h"
#include "tests/panel/fake_engine.h"
#include "tests/panel/panel_test_support.h"

namespace {

const QColor gray(128, 128, 128);
const QColor silver(192, 192, 192);
const QColor skyBlue(166, 202, 240);
const QColor paleGreen(192, 220, 192);

std::unique_ptr<TForm1> startForms() {
    auto form = createForms();
    form->PageControl1->setCurrentIndex(TForm1::colorPage);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    fakeEngineReset();
    return form;
}

// Each chooser with the view it colours and which of the view's colours.
struct Chooser {
    ColorBox* box;
    LogView* view;
    QPalette::ColorRole role;
    QColor byDefault;
};

std::vector<Chooser> choosers(TForm1& form) {
    ColorPage& page = *form.TabSheet7;
    return {{page.ColorBox1, form.Memo1, QPalette::Base, gray},
            {page.ColorBox2, form.Memo1, QPalette::Text, silver},
            {page.ColorBox3, form.Memo2, QPalette::Base, gray},
            {page.ColorBox4, form.Memo2, QPalette::Text, skyBlue},
            {page.ColorBox5, form.Memo3, QPalette::Base, gray},
            {page.ColorBox6, form.Memo3, QPalette::Text, paleGreen}};
}

QColor shown(const Chooser& chooser) {
    return chooser.view->palette().color(chooser.role);
}

// Runs `answer` on the next modal dialog of type Dialog once it is open; the answer must close it.
template <typename Dialog>
void answerNextDialog(std::function<void(Dialog*)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->deleteLater();
        poll->stop();
        answer(dialog);
    });
    poll->start(10);
}

// Receives what the page asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class ColorPageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Marrowin")); }
    void init() { fakeEngineReset(); }
    void choosersAndDefault();
    void customColour_data();
    void customColour();
    void fontChange_data();
    void fontChange();
    void transparency();
    void aboutLinks();
};

// Every chooser shows its view's colour at start, a pick applies at once, and "default" puts the
// colours back (views and choosers alike) without touching fonts or transparency. A new window
// starts from the defaults again: nothing is kept.
void ColorPageTest::choosersAndDefault() {
    {
        auto form = startForms();
        QVERIFY(form);
        for (const Chooser& chooser : choosers(*form)) {
            QCOMPARE(chooser.box->selected(), chooser.byDefault);
            QCOMPARE(shown(chooser), chooser.byDefault);
            QTest::keyClick(chooser.box, Qt::Key_Down);
            QVERIFY(chooser.box->selected() != chooser.byDefault);
            QCOMPARE(shown(chooser), chooser.box->selected());
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(14);
        form->Memo2->setFont(font);
        QTest::keyClick(form->TabSheet7->TrackBar1, Qt::Key_PageDown);
        const qreal opacity = form->windowOpacity();
        QVERIFY(opacity < 1.0);

        form->TabSheet7->BitBtn2->click();
        for (const Chooser& chooser : choosers(*form)) {
            QCOMPARE(shown(chooser), chooser.byDefault);
            QCOMPARE(chooser.box->selected(), shown(chooser));
        }
        QCOMPARE(form->Memo2->font(), font);
        QCOMPARE(form->windowOpacity(), opacity);
        QCOMPARE(fakeEngineCalls(), std::vector<std::string>{});
    }
    auto form = startForms();
    QVERIFY(form);
    for (const Chooser& chooser : choosers(*form)) QCOMPARE(shown(chooser), chooser.byDefault);
    QCOMPARE(form->TabSheet7->TrackBar1->value(), 255);
    QCOMPARE(form->windowOpacity(), 1.0);
}

void ColorPageTest::customColour_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("colour chosen") << true;
    QTest::newRow("dialog cancelled") << false;
}

// Only the background choosers have the custom entry; it asks for any colour, and a cancelled
// dialog leaves both the chooser and the view as they were.
void ColorPageTest::customColour() {
    QFETCH(bool, accept);
    auto form = startForms();
    QVERIFY(form);
    ColorPage& page = *form->TabSheet7;
    for (ColorBox* text : {page.ColorBox2, page.ColorBox4, page.ColorBox6})
        QCOMPARE(text->findText(ColorBox::customCaption()), -1);
    QCOMPARE(page.ColorBox3->itemText(0), ColorBox::customCaption());
    for (const char* entry : {"Gray", "Sky Blue", "Cream", "Window"})
        QVERIFY2(page.ColorBox3->findText(QLatin1String(entry)) >= 0, entry);

    const QColor custom(10, 20, 30);
    QColor offered;
    answerNextDialog<QColorDialog>([&](QColorDialog* dialog) {
        offered = dialog->currentColor();
        dialog->setCurrentColor(custom);
        accept ? dialog->accept() : dialog->reject();
    });
    QTest::keyClick(page.ColorBox3, Qt::Key_Home);  // the custom entry comes first
    QCOMPARE(offered, gray);
    const QColor expected = accept ? custom : gray;
    QCOMPARE(page.ColorBox3->selected(), expected);
    QCOMPARE(form->Memo2->palette().color(QPalette::Base), expected);
    QCOMPARE(form->Memo1->palette().color(QPalette::Base), gray);
}

void ColorPageTest::fontChange_data() {
    QTest::addColumn<int>("button");  // 3, 4 or 5
    QTest::addColumn<bool>("accept");
    QTest::newRow("MAIN") << 3 << true;
    QTest::newRow("SMTP") << 4 << true;
    QTest::newRow("POP3") << 5 << true;
    QTest::newRow("SMTP, cancelled") << 4 << false;
}

// The dialog starts from the face the view really uses, offers no effect choices, and a confirmed
// font changes the view's font only: its text colour, and so its chooser, stay right.
void ColorPageTest::fontChange() {
    QFETCH(int, button);
    QFETCH(bool, accept);
    auto form = startForms();
    QVERIFY(form);
    ColorPage& page = *form->TabSheet7;
    const Chooser chooser = choosers(*form)[static_cast<size_t>(2 * (button - 3) + 1)];
    QPushButton* change = button == 3 ? page.BitBtn3 : button == 4 ? page.BitBtn4 : page.BitBtn5;
    const QFont before = chooser.view->font();
    QTest::keyClick(chooser.box, Qt::Key_Down);
    const QColor textColor = shown(chooser);

    QFont wanted(QStringLiteral("DejaVu Serif"));
    wanted.setPointSize(14);
    wanted.setBold(true);
    QString offeredFamily;
    bool effectsShown = false;
    answerNextDialog<QFontDialog>([&](QFontDialog* dialog) {
        offeredFamily = dialog->currentFont().family();
        for (const QCheckBox* box : dialog->findChildren<QCheckBox*>())
            effectsShown |= box->isVisibleTo(dialog);
        dialog->setCurrentFont(wanted);
        accept ? dialog->accept() : dialog->reject();
    });
    change->click();
    QCOMPARE(offeredFamily, QFontInfo(before).family());
    QVERIFY(!effectsShown);
    if (accept) {
        const QFontInfo now(chooser.view->font());
        QCOMPARE(now.family(), QString("DejaVu Serif"));
        QVERIFY(now.bold());
        QCOMPARE(qRound(now.pointSizeF()), 14);
    } else {
        QCOMPARE(chooser.view->font(), before);
    }
    QCOMPARE(shown(chooser), textColor);
    QCOMPARE(chooser.box->selected(), textColor);
}

// The slider drives the window's opacity; its left end is 50 of 255, never invisible.
void ColorPageTest::transparency() {
    auto form = startForms();
    QVERIFY(form);
    QSlider* slider = form->TabSheet7->TrackBar1;
    const std::pair<Qt::Key, int> moves[] = {
        {Qt::Key_Left, 253}, {Qt::Key_PageDown, 243}, {Qt::Key_Home, 50},
        {Qt::Key_Left, 50},  {Qt::Key_PageUp, 60},    {Qt::Key_End, 255},
    };
    for (const auto& [key, value] : moves) {
        QTest::keyClick(slider, key);
        QCOMPARE(slider->value(), value);
        QCOMPARE(form->windowOpacity(), value / 255.0);
    }
    QTest::keyClick(slider, Qt::Key_Home);
    QVERIFY(form->windowOpacity() > 0.19);
}

// The home-page link opens the project's README; the e-mail link, shown in capitals, opens a
// lower-case mailto link.
void ColorPageTest::aboutLinks() {
    auto form = startForms();
    QVERIFY(form);
    ColorPage& page = *form->TabSheet7;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    QCOMPARE(page.MailLink->text(), QString("POSTMASTER@KESTREVANE.LOCALHOST"));
    QTest::mouseClick(page.MailLink, Qt::LeftButton);
    QTest::mouseClick(page.HomePageLink, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(recorder.opened.size(), 2);
    QCOMPARE(recorder.opened[0], QUrl("mailto:postmaster@kestrevane.localhost"));
    const QUrl home = recorder.opened[1];
    QVERIFY(home.isLocalFile());
    QCOMPARE(QFileInfo(home.toLocalFile()).fileName(), QString("README.md"));
    QFile readme(home.toLocalFile());
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QCOMPARE(readme.readLine().trimmed(), QByteArray("# Marrowin"));
}

QTEST_MAIN(ColorPageTest)
#include "color_page_test.moc"
