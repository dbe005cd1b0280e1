// The preview: a black pane with the saver's name, shown inside a window of
// another program (the X11 window given with /p), or as an ordinary window
// when there is none.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QTimer;
class QWindow;

namespace desktop {
class ForeignWindowWatch;
}

class TOtherPreviewForm : public QWidget {
    Q_OBJECT

public:
    explicit TOtherPreviewForm(QWidget *parent = nullptr);
    ~TOtherPreviewForm() override;

    // The saver's name, white and bold, word-wrapped in its 143 x 79 box.
    QLabel *Label1;
    // "- Powered by" and the maker's site; opens the maker's website.
    QLabel *Label2;
    // Watches the parent window: follows its size and ends the run when it
    // has gone, so that the single-instance guard never outlives it.
    QTimer *ParentTimer;

    static constexpr int kParentTimerInterval = 250;

    // Makes the window a child of ParentWindow (nothing for 0).
    void CreateParams();
    // Fits the window over the parent's whole area (nothing for 0).
    void FormCreate();
    // The name, the link's visibility, no task bar entry.
    void FormShow();
    void Label2Click();
    void ParentTimerTimer();

    // True while the window is a child of ParentWindow.
    bool IsEmbedded() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Embed();

    QWindow *m_parent = nullptr;
    std::unique_ptr<desktop::ForeignWindowWatch> m_parentWatch;
    bool m_labelPressed = false;
    // What the "Powered by" label opens; empty when it is plain text.
    std::string m_makerAddress;
};
