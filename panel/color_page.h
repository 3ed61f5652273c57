// The "Color" page: colours and fonts of the log views, the window's transparency, About.
#pragma once

#include <QWidget>

class ColorBox;
class LinkLabel;
class LogView;
class QFontDialog;
class QGroupBox;
class QPushButton;
class QSlider;

class ColorPage : public QWidget {
    Q_OBJECT
  public:
    // The page changes the three log views and the opacity of the window it is shown in.
    ColorPage(LogView* mainView, LogView* smtpView, LogView* pop3View, QWidget* parent);

    ColorBox* ColorBox1;   // MAIN background
    ColorBox* ColorBox2;   // MAIN text
    ColorBox* ColorBox3;   // SMTP background
    ColorBox* ColorBox4;   // SMTP text
    ColorBox* ColorBox5;   // POP3 background
    ColorBox* ColorBox6;   // POP3 text
    QPushButton* BitBtn2;  // default
    QPushButton* BitBtn3;  // MAIN font
    QPushButton* BitBtn4;  // SMTP font
    QPushButton* BitBtn5;  // POP3 font
    QFontDialog* FontDialog1;
    QSlider* TrackBar1;
    QGroupBox* AboutBox;
    LinkLabel* HomePageLink;
    LinkLabel* MailLink;

  public slots:
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void TrackBar1Change();
    void HomePageLinkClick();
    void MailLinkClick();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The constructor's builders, in its order.
    void createChoosers();
    void connectChoosersToViews();
    void createFontDialog();
    void createTrackBar();
    void createAboutBox();
    void connectHandlers();

    void changeFont(LogView* view);

    LogView* mainView_;
    LogView* smtpView_;
    LogView* pop3View_;
};

// Where the About box's home-page link points: the README installed with the program, else the
// one of the source tree it was built from.
QString homePageFile();
// What the link shows: the README where it is installed (beside the program, or where installing
// this build puts it), never a path of the source tree.
QString homePageName();
// The maker's e-mail address as the About box opens it (lower case).
QString makerAddress();
