// The settings dialog: the saver's name, author, website and readme, the
// page options, the music switch and the exit conditions. OK writes them back
// into the settings file.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;

namespace forms {

// A rectangle outline without fill.
class TShape : public QWidget {
public:
    explicit TShape(QWidget *parent);
    QColor PenColor;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace forms

// A borderless 442 x 342 window, drawn on a picture that looks like a
// window; the picture is the handle that moves it. Filled from SaverSetting
// when shown (FormShow); OK copies the controls the user can see into
// SaverSetting and saves; the settings of the others stay as they are.
class TDistributeConfigForm : public QDialog {
    Q_OBJECT

public:
    explicit TDistributeConfigForm(QWidget *parent = nullptr);

    // The controls, named as on the window, in front of the picture.
    QLabel *Image1;
    QLabel *CaptionLabel;
    forms::TShape *Shape1;
    QLabel *title_label;
    QLabel *AuthorLabel;
    QLabel *WebsiteLabel;
    QTabWidget *PageControl1;

    // Page "Options".
    QWidget *TabSheet1;
    QGroupBox *FlatGroupBox16;
    QCheckBox *WebOfflineCheck;
    QCheckBox *WebHideScrollBarCheck;
    QCheckBox *WebFlatBorderCheck;
    QCheckBox *WebStopPopupCheck;
    QGroupBox *FlatGroupBox17;
    QRadioButton *WebNormalizeRadio;
    QRadioButton *WebShuffleRadio;
    QLabel *Label21;
    QSpinBox *WebIntervalSpin;
    QCheckBox *WebStatusCheck;
    QCheckBox *PlayMusicCheck;

    // Page "Exit Conditions".
    QWidget *TabSheet4;
    QGroupBox *FlatGroupBox6;
    QCheckBox *MouseMoveCheck;
    QCheckBox *MousePressCheck;
    QCheckBox *KeyboardCheck;
    QCheckBox *ShowCursorCheck;
    QCheckBox *EscKeyCheck;

    // Page "Readme".
    QWidget *TabSheet2;
    QTextEdit *memo1;

    QLabel *_TextVantix;
    QLabel *_TextWebsite;
    QPushButton *_BtnOK;
    QPushButton *Button1;

    // Fills the controls from the settings record; runs when the window is shown.
    void FormShow();
    // The enabling rule of the exit conditions.
    void ShowCursorCheckClick();
    // Copies the controls into the settings record, saves and closes. A save
    // that fails says why and keeps the window open with the user's choices.
    // A control hidden (the music switch without music) or on a hidden page
    // (the maker allows no user settings) changes nothing.
    void _BtnOKClick();
    // Closes without storing anything.
    void Button1Click();
    // Opens the clicked label's tooltip, a web or mail address.
    void _TextWebsiteClick(QLabel *sender);

    void Image1MouseDown(QMouseEvent *event);
    void Image1MouseMove(QMouseEvent *event);
    void Image1MouseUp(QMouseEvent *event);

    // True while the label opens its tooltip when clicked.
    bool IsLink(const QLabel *label) const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the user can see control: not hidden, nor on a hidden page.
    bool Offers(const QWidget *control) const;
    void MakeLink(QLabel *label);
    void CenterOnDesktop();

    QList<QLabel *> m_links;
    QLabel *m_pressedLink = nullptr;
};
