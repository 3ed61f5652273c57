#include "panel/color_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <tuple>

#include "panel/color_box.h"
#include "panel/link_label.h"
#include "panel/log_view.h"
#include "panel/look.h"

namespace {

constexpr int column = 8;
constexpr int chooserWidth = 145;
constexpr int rowHeight = 44;

QLabel* addLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption,
                       const QRect& geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// A view's font as the font dialog knows it: the face actually used and its size in points (the
// window font is given by a family name that Debian maps to another face, and in pixels).
QFont dialogFont(const QFont& font) {
    const QFontInfo used(font);
    QFont loaded(used.family());
    loaded.setPointSizeF(used.pointSizeF());
    loaded.setWeight(QFont::Weight(used.weight()));
    loaded.setItalic(used.italic());
    return loaded;
}

}  // namespace

namespace {

// Where the README is installed for this program: beside it in an installed tree, otherwise
// where installing this build would put it.
QString installedReadme() {
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QStringLiteral("../share/doc/marrowin/README.md"));
    if (QFileInfo(besideProgram).isFile()) return QFileInfo(besideProgram).absoluteFilePath();
    return QStringLiteral(MARROWIN_INSTALLED_README);
}

}  // namespace

QString homePageName() {
    return installedReadme();
}

// The installed README, or in a build that is not installed the source tree's own.
QString homePageFile() {
    const QString installed = installedReadme();
    if (QFileInfo(installed).isFile()) return installed;
    return QStringLiteral(MARROWIN_SOURCE_README);
}

QString makerAddress() {
    return QStringLiteral("postmaster@kestrevane.localhost");
}

ColorPage::ColorPage(LogView* mainView, LogView* smtpView, LogView* pop3View, QWidget* parent)
    : QWidget(parent), mainView_(mainView), smtpView_(smtpView), pop3View_(pop3View) {
    createChoosers();
    connectChoosersToViews();
    createFontDialog();
    createTrackBar();
    createAboutBox();
    // Everything above the slider, which sits below the "default" button; the page scrolls when
    // the window is smaller.
    setMinimumSize(AboutBox->geometry().right() + 1 + column,
                   BitBtn2->geometry().bottom() + 1 + 8 + TrackBar1->sizeHint().height() + 8);
    connectHandlers();
}

// A colour chooser per view and colour, with the font buttons, then "default" below them.
void ColorPage::createChoosers() {
    struct Row {
        ColorBox*& box;
        const char* name;
        const char* caption;
        QPushButton** fontButton;
        const char* buttonName;
    };
    const Row rows[] = {
        {ColorBox1, "ColorBox1", "MAIN背景", nullptr, nullptr},
        {ColorBox2, "ColorBox2", "MAINフォント", &BitBtn3, "BitBtn3"},
        {ColorBox3, "ColorBox3", "SMTP背景色", nullptr, nullptr},
        {ColorBox4, "ColorBox4", "SMTPフォント", &BitBtn4, "BitBtn4"},
        {ColorBox5, "ColorBox5", "POP3背景色", nullptr, nullptr},
        {ColorBox6, "ColorBox6", "POP3フォント", &BitBtn5, "BitBtn5"},
    };
    int top = 8;
    for (const Row& row : rows) {
        addLabel(this, QString::fromUtf8(row.caption), column, top + 4);
        if (row.fontButton)
            *row.fontButton = addButton(this, row.buttonName, QStringLiteral("変更"),
                                        QRect(column + chooserWidth - 48, top, 48, 20));
        const bool background = !row.fontButton;
        row.box = new ColorBox(row.name, background, this);
        row.box->setGeometry(column, top + 20, chooserWidth, 22);
        top += rowHeight;
    }
    BitBtn2 = addButton(this, "BitBtn2", QStringLiteral("default"),
                        QRect(column, top + 4, chooserWidth, 25));
}

// Each chooser recolours its view as soon as a colour is chosen; they start on the views' colours.
void ColorPage::connectChoosersToViews() {
    const std::pair<ColorBox*, void (LogView::*)(const QColor&)> effects[] = {
        {ColorBox1, &LogView::setBackgroundColor}, {ColorBox2, &LogView::setTextColor},
        {ColorBox3, &LogView::setBackgroundColor}, {ColorBox4, &LogView::setTextColor},
        {ColorBox5, &LogView::setBackgroundColor}, {ColorBox6, &LogView::setTextColor},
    };
    LogView* const views[] = {mainView_, mainView_, smtpView_, smtpView_, pop3View_, pop3View_};
    for (int i = 0; i < 6; ++i) {
        const auto setter = effects[i].second;
        LogView* view = views[i];
        connect(effects[i].first, &ColorBox::chosen, view,
                [view, setter](const QColor& color) { (view->*setter)(color); });
    }
    ColorBox1->setSelected(look::gray);
    ColorBox2->setSelected(look::silver);
    ColorBox3->setSelected(look::gray);
    ColorBox4->setSelected(look::skyBlue);
    ColorBox5->setSelected(look::gray);
    ColorBox6->setSelected(look::paleGreen);
}

void ColorPage::createFontDialog() {
    FontDialog1 = new QFontDialog(this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    FontDialog1->setOptions(QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
    // No effect choices: the strike-out and underline boxes sit in a group of their own.
    // The sample group shared their row and would collapse with it, so it keeps a height of its
    // own; its text shows Japanese too.
    for (QGroupBox* box : FontDialog1->findChildren<QGroupBox*>()) {
        if (box->findChild<QCheckBox*>()) {
            box->hide();
            continue;
        }
        box->setMinimumHeight(72);
        if (auto* sample = box->findChild<QLineEdit*>())
            sample->setText(QStringLiteral("AaBbYyZz あア亜"));
    }
}

// The window's opacity, from 50 to 255.
void ColorPage::createTrackBar() {
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(50, 255);
    TrackBar1->setValue(255);
    TrackBar1->setSingleStep(2);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickPosition(QSlider::TicksAbove);
    TrackBar1->setTickInterval(10);
    TrackBar1->setToolTip(QStringLiteral("透明度を変更します"));
}

void ColorPage::createAboutBox() {
    AboutBox = new QGroupBox(QStringLiteral("About"), this);
    AboutBox->setObjectName(QStringLiteral("AboutBox"));
    AboutBox->setGeometry(column + chooserWidth + 8, 8, 321, 113);
    look::frameGroup(AboutBox);
    addLabel(AboutBox, QStringLiteral("Qelt  KestreVane Marrowin"), 16, 22);
    addLabel(AboutBox, QStringLiteral("Ver 1.41"), 16, 42);
    const QString home = homePageName();
    // Sky blue hardly reads on the gray page; a dark blue keeps the link look and reads well.
    HomePageLink = new LinkLabel("HomePageLink", home, look::linkBlue, true,
                                 QStringLiteral("ホームページを開きます"), AboutBox);
    HomePageLink->move(16, 64);
    HomePageLink->setText(HomePageLink->fontMetrics().elidedText(home, Qt::ElideMiddle, 289));
    HomePageLink->adjustSize();
    MailLink = new LinkLabel("MailLink", makerAddress().toUpper(), look::navy, false,
                             QStringLiteral("メールを送信します"), AboutBox);
    MailLink->move(16, 86);
    MailLink->adjustSize();
}

void ColorPage::connectHandlers() {
    connect(BitBtn2, &QPushButton::clicked, this, &ColorPage::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &ColorPage::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &ColorPage::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &ColorPage::BitBtn5Click);
    connect(TrackBar1, &QSlider::valueChanged, this, &ColorPage::TrackBar1Change);
    connect(HomePageLink, &LinkLabel::clicked, this, &ColorPage::HomePageLinkClick);
    connect(MailLink, &LinkLabel::clicked, this, &ColorPage::MailLinkClick);
}

// Colours only, view then chooser, in the order of the page; fonts and transparency stay.
void ColorPage::BitBtn2Click() {
    const std::tuple<LogView*, void (LogView::*)(const QColor&), ColorBox*, QColor> resets[] = {
        {mainView_, &LogView::setBackgroundColor, ColorBox1, look::gray},
        {mainView_, &LogView::setTextColor, ColorBox2, look::silver},
        {smtpView_, &LogView::setBackgroundColor, ColorBox3, look::gray},
        {smtpView_, &LogView::setTextColor, ColorBox4, look::skyBlue},
        {pop3View_, &LogView::setBackgroundColor, ColorBox5, look::gray},
        {pop3View_, &LogView::setTextColor, ColorBox6, look::paleGreen},
    };
    for (const auto& [view, setter, box, color] : resets) {
        (view->*setter)(color);
        box->setSelected(color);
    }
}

void ColorPage::BitBtn3Click() {
    changeFont(mainView_);
}
void ColorPage::BitBtn4Click() {
    changeFont(smtpView_);
}
void ColorPage::BitBtn5Click() {
    changeFont(pop3View_);
}

// The dialog has no colour choice, so the view keeps its text colour and the chooser stays right.
void ColorPage::changeFont(LogView* view) {
    FontDialog1->setCurrentFont(dialogFont(view->font()));
    if (FontDialog1->exec() != QDialog::Accepted) return;
    QFont chosen = FontDialog1->selectedFont();
    chosen.setUnderline(false);
    chosen.setStrikeOut(false);
    view->setFont(chosen);
}

// 255 is opaque; the slider stops at 50, so the window never disappears.
void ColorPage::TrackBar1Change() {
    window()->setWindowOpacity(TrackBar1->value() / 255.0);
}

void ColorPage::HomePageLinkClick() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(homePageFile()));
}

void ColorPage::MailLinkClick() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + makerAddress().toLower()));
}

void ColorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int sliderHeight = TrackBar1->sizeHint().height();
    TrackBar1->setGeometry(column, height() - sliderHeight - 8, width() - 2 * column, sliderHeight);
}
