#include "OtherPreviewFormP.h"

#include "BuilderText.h"
#include "FormFonts.h"
#include "MakerSite.h"

#include "core/BrixScreensaverClass.h"
#include "core/CommandLine.h"
#include "core/SaverName.h"
#include "desktop/ForeignWindow.h"
#include "desktop/LinkOpener.h"
#include "util/PathUtils.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

TOtherPreviewForm::TOtherPreviewForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OtherPreviewForm"));
    setWindowTitle(QStringLiteral("OtherPreviewForm"));
    setFont(forms::SansFont(11));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // The design place and size, for the ordinary window without a parent:
    // 517 x 392 with the frame of the time, 509 x 365 inside it.
    move(360, 233);
    resize(509, 365);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setGeometry(8, 12, 143, 79);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = forms::SansFont(11);
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);

    // A link only when the builder's configuration names the maker's site.
    const forms::MakerSiteLink maker = forms::MakerSiteFrom(MakerSite);
    m_makerAddress = maker.address;
    Label2 = new QLabel(QStringLiteral("- Powered by ") + QString::fromStdString(maker.name), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->move(36, 95);
    Label2->adjustSize();
    QPalette grey = Label2->palette();
    grey.setColor(QPalette::WindowText, QColor(216, 216, 216));
    Label2->setPalette(grey);
    if (!m_makerAddress.empty()) {
        Label2->setCursor(Qt::PointingHandCursor);
        Label2->setToolTip(QStringLiteral("Visit ") + QString::fromStdString(m_makerAddress));
        Label2->installEventFilter(this);
    }

    ParentTimer = new QTimer(this);
    ParentTimer->setObjectName(QStringLiteral("ParentTimer"));
    ParentTimer->setInterval(kParentTimerInterval);
    connect(ParentTimer, &QTimer::timeout, this, &TOtherPreviewForm::ParentTimerTimer);

    CreateParams();
    FormCreate();
}

TOtherPreviewForm::~TOtherPreviewForm()
{
    ParentTimer->stop();
    // Our window is a child of the parent's stand-in until QWidget's
    // destructor has destroyed it; the stand-in goes after that.
    if (m_parent)
        m_parent->deleteLater();
}

void TOtherPreviewForm::CreateParams()
{
    if (ParentWindow == 0)
        return;
    m_parentWatch = std::make_unique<desktop::ForeignWindowWatch>(ParentWindow);
    if (!m_parentWatch->Size()) {
        // No such window to show in: nothing shows, and the first tick of the
        // parent timer ends the run.
        if (desktop::IsWaylandClient())
            std::fprintf(stderr, "websaver: /p: the preview shows inside an X11 window, which a Wayland session "
                                 "has none of; nothing to show\n");
        else
            std::fprintf(stderr, "websaver: /p: no window 0x%lx to show the preview in\n",
                         static_cast<unsigned long>(ParentWindow));
        setAttribute(Qt::WA_DontShowOnScreen);
        return;
    }
    Embed();
}

void TOtherPreviewForm::Embed()
{
    m_parent = QWindow::fromWinId(ParentWindow);
    winId(); // the native window, which becomes the parent's child
    if (windowHandle())
        windowHandle()->setParent(m_parent);
}

bool TOtherPreviewForm::IsEmbedded() const
{
    return m_parent && windowHandle() && windowHandle()->parent() == m_parent;
}

void TOtherPreviewForm::FormCreate()
{
    if (ParentWindow == 0)
        return;
    // Only the client area is ours to place: a child window has no frame.
    if (IsEmbedded()) {
        if (const std::optional<QSize> size = m_parentWatch->Size())
            setGeometry(0, 0, size->width(), size->height());
    }
    ParentTimer->start();
}

void TOtherPreviewForm::ParentTimerTimer()
{
    const std::optional<QSize> size = m_parentWatch ? m_parentWatch->Size() : std::nullopt;
    if (!size) {
        ParentTimer->stop();
        // While the window is embedded, quit() may leave the loop running.
        QCoreApplication::exit(0);
        return;
    }
    if (IsEmbedded() && (*size != this->size() || pos() != QPoint(0, 0)))
        setGeometry(0, 0, size->width(), size->height());
}

void TOtherPreviewForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TOtherPreviewForm::FormShow()
{
    // The saver's name, as the settings file is found by it (Linux has no
    // short 8.3 names to lengthen first). A saver copied from Windows may
    // bear a name in the builder's code page.
    Label1->setText(forms::BuilderText(SaverNameOf(util::ProgramFilePath())));

    Label2->setVisible(!SaverSetting.resell);
    if (!Label2->isHidden())
        Label2->setVisible(!SaverSetting.HideVantixText);

    // A child window has no task bar entry of its own; a window of its own
    // asks to be left out.
    if (!IsEmbedded())
        desktop::SkipTaskbar(static_cast<uint32_t>(winId()), false);
}

void TOtherPreviewForm::Label2Click()
{
    if (!m_makerAddress.empty())
        desktop::OpenLink(m_makerAddress);
}

bool TOtherPreviewForm::event(QEvent *event)
{
    // A widget that recreates its native window falls out of the parent.
    if (event->type() == QEvent::WinIdChange && m_parent && windowHandle() && windowHandle()->parent() != m_parent)
        windowHandle()->setParent(m_parent);
    return QWidget::event(event);
}

bool TOtherPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label2
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_labelPressed = true;
        } else {
            const bool clicked = m_labelPressed && Label2->rect().contains(mouse->position().toPoint());
            m_labelPressed = false;
            if (clicked)
                Label2Click();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
