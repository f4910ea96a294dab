/*
 * Builds the strip along the window's bottom and keeps messages, panels, filter count and progress
 * from covering one another. The progress bar is a child of the window and not of the status bar,
 * so its place is computed by hand in layout(). That runs when the window asks for it, when a
 * message comes or goes and when the filter count changes, and it records in m_progressRoom
 * whether the bar fits. Progress from the session reaches applyProgress(), which shows the bar
 * only if the session wants it and the last layout() left it room.
 */
#include "MainStatusBar.h"

#include "ControlPalette.h"
#include "ProductInfo.h"
#include "Twips.h"
#include "UiFont.h"
#include "UserGuide.h"
#include "monitor/MonitorSession.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>

namespace {
// The window's opening client size and the bars' places, in twips.
constexpr int kClientWidth = 10740;
constexpr int kClientHeight = 5760;
constexpr int kStatusBarHeight = 285;
constexpr int kProgressLeft = 4725;
constexpr int kProgressTop = 5535;
constexpr int kProgressWidth = 5970;
constexpr int kProgressHeight = 180;
// Where QStatusBar starts a message's text, in pixels; the room kept between
// a message and the progress bar, and the least of the bar worth showing.
constexpr int kMessageIndent = 6;
constexpr int kProgressGap = 120;
constexpr int kProgressLeastWidth = 1500;
constexpr int kSupportPanelWidth = 4650;
constexpr int kFilterPanelWidth = 2400;

QString noticeDefaultText()
{
    return QStringLiteral("使用本软件请详细查看在线帮助说明！");
}

QString noticeDefaultTip()
{
    return QStringLiteral("唯一一款支持在线监测网站挂马功能的站长工具！");
}

// The first panel: the maker's addresses where the build names them, else
// where help is.
QString supportText()
{
    const QString site = QString::fromUtf8(ProductInfo::kMakerSite);
    const QString group = QString::fromUtf8(ProductInfo::kSupportGroup);
    QStringList parts;
    if (!site.isEmpty())
        parts << QStringLiteral("技术支持:") + site;
    if (!group.isEmpty())
        parts << QStringLiteral("QQ群:") + group;
    // With neither address set there is nothing to join, so the panel points to the guide instead
    // of staying blank.
    if (parts.isEmpty())
        return QStringLiteral("使用说明：按 F1 打开用户指南");
    return parts.join(QStringLiteral("  "));
}
} // namespace

// The window owns this object and, directly or through the status bar, the widgets made here. The
// session is only pointed to, and layout() and applyProgress() read it without a null test.
MainStatusBar::MainStatusBar(MonitorSession* session, QWidget* window)
    : QObject(window), m_session(session), m_window(window), m_statusBar(new QStatusBar(window))
{
    const auto twips = [window](int value) { return Twips::toPixels(window, value); };
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setFont(UiFont::songTi(9));
    // Without a palette of its own the status bar would inherit the window's colours.
    m_statusBar->setPalette(ControlPalette::system());

    m_supportPanel = new QLabel(supportText(), m_statusBar);
    m_supportPanel->setObjectName(QStringLiteral("js"));
    m_supportPanel->setToolTip(QString::fromUtf8(ProductInfo::kSupportGroup).isEmpty()
                                   ? QStringLiteral("点击打开用户指南")
                                   : QStringLiteral("对软件有任何问题，欢迎加群讨论建议！"));
    m_supportPanel->setFixedWidth(twips(kSupportPanelWidth));
    m_noticePanel = new QLabel(noticeDefaultText(), m_statusBar);
    m_noticePanel->setObjectName(QStringLiteral("js1"));
    m_noticePanel->setToolTip(noticeDefaultTip());
    m_noticePanel->setFixedWidth(twips(6100));
    for (QLabel* panel : {m_supportPanel, m_noticePanel}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setCursor(Qt::PointingHandCursor);
        // Labels and progress bars have no click signal, so their mouse events are caught in
        // eventFilter().
        panel->installEventFilter(this);
        m_statusBar->addWidget(panel);
    }
    // Beside the messages, which hide the panels while they show, and in
    // room the first panel gives up meanwhile.
    m_filterPanel = new QLabel(m_statusBar);
    m_filterPanel->setObjectName(QStringLiteral("filterCount"));
    m_filterPanel->setFixedWidth(twips(kFilterPanelWidth));
    m_filterPanel->setAlignment(Qt::AlignCenter);
    m_filterPanel->setFrameShape(QFrame::Panel);
    m_filterPanel->setFrameShadow(QFrame::Sunken);
    // The hidden flag doubles as the "no filter" state: layout() and filterCountText() ask
    // isHidden().
    m_filterPanel->setVisible(false);
    m_statusBar->addPermanentWidget(m_filterPanel);
    // The signal also comes with an empty text when a message is cleared, and layout() then gives
    // the progress bar its full width back.
    connect(m_statusBar, &QStatusBar::messageChanged, this, &MainStatusBar::layout);

    m_progressBar = new QProgressBar(window);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setGeometry(twips(kProgressLeft), twips(kProgressTop), twips(kProgressWidth),
                               twips(kProgressHeight));
    m_progressBar->setRange(MonitorSession::kProgressMin, MonitorSession::kProgressMax);
    m_progressBar->setValue(MonitorSession::kProgressMin);
    m_progressBar->setTextVisible(false);
    m_progressBar->setCursor(Qt::PointingHandCursor);
    m_progressBar->installEventFilter(this);
    // The bar and the status bar are siblings in the window, so stacking order decides which is
    // seen; layout() raises the bar again.
    m_progressBar->raise();
    m_progressBar->setVisible(false);
    connect(m_session, &MonitorSession::progressChanged, this, &MainStatusBar::applyProgress);
}

void MainStatusBar::showStatus(const QString& text)
{
    m_statusBar->showMessage(text);
}

QString MainStatusBar::statusText() const
{
    return m_statusBar->currentMessage();
}

// The count takes its 2400 twips from the first panel, which shrinks from 4650 to 2250 while a
// count shows. layout() comes last because it reads the panel's hidden flag set here.
void MainStatusBar::showFilterCount(const QString& text)
{
    const auto twips = [this](int value) { return Twips::toPixels(m_window, value); };
    m_filterPanel->setText(text);
    m_filterPanel->setVisible(!text.isEmpty());
    m_supportPanel->setFixedWidth(
        twips(text.isEmpty() ? kSupportPanelWidth : kSupportPanelWidth - kFilterPanelWidth));
    layout();
}

QString MainStatusBar::filterCountText() const
{
    // isHidden() reads the panel's own flag, so the answer holds even while the window itself is
    // not on screen; isVisible() would be false then.
    return m_filterPanel->isHidden() ? QString() : m_filterPanel->text();
}

// The text goes into the tip as well because the panel has a fixed width and may cut it off.
void MainStatusBar::showNotice(const QString& text)
{
    m_noticePanel->setText(text.isEmpty() ? noticeDefaultText() : text);
    m_noticePanel->setToolTip(text.isEmpty() ? noticeDefaultTip() : text);
}

QString MainStatusBar::noticeText() const
{
    return m_noticePanel->text();
}

void MainStatusBar::showAlertFailure(const QString& text)
{
    if (text.isEmpty()) {
        // The panel is cleared only if it still shows the text put there for the alert channel; a
        // notice that has replaced it stays.
        if (!m_alertNotice.isEmpty() && noticeText() == m_alertNotice)
            showNotice(QString());
        m_alertNotice.clear();
        return;
    }
    m_alertNotice = text;
    // The passing message hides the panels while it shows, and the notice is what remains to be
    // read once the message has gone.
    showNotice(text);
    showStatus(text);
}

void MainStatusBar::layout()
{
    const auto twips = [this](int value) { return Twips::toPixels(m_window, value); };
    m_statusBar->setGeometry(0, m_window->height() - twips(kStatusBarHeight), m_window->width(),
                             twips(kStatusBarHeight));
    // The progress bar keeps its place in twips and takes what the window has
    // more (or less) than its opening size.
    const QSize grown = m_window->size() - QSize(twips(kClientWidth), twips(kClientHeight));
    // A window 1500 twips wider and 300 taller than at opening puts the bar at left 4725 and top
    // 5835 with a width of 7470. The width stops at zero in a window much narrower than that.
    QRect bar(twips(kProgressLeft), twips(kProgressTop) + grown.height(),
              qMax(0, twips(kProgressWidth) + grown.width()), twips(kProgressHeight));
    // The bar lies over the panels, and a message there is never under it:
    // the bar starts after the message's text, or gives way while a message
    // too long for both shows.
    // Nor is the filter's count at the right end.
    if (!m_filterPanel->isHidden())
        bar.setRight(
            qMin(bar.right(), m_window->width() - twips(kFilterPanelWidth + kProgressGap)));
    // Reset on each run, so a short message or none makes up for an earlier one that was too long.
    m_progressRoom = true;
    if (const QString message = m_statusBar->currentMessage(); !message.isEmpty()) {
        const int textEnd = m_statusBar->x() + kMessageIndent +
                            m_statusBar->fontMetrics().horizontalAdvance(message) +
                            twips(kProgressGap);
        // setLeft() keeps the right edge, so the bar gets shorter rather than moving. With the
        // right edge near 10695 twips, a text end at 9000 leaves about 1695 and the bar shows; at
        // 9500 it leaves about 1195, less than 1500, and the bar is hidden. A text running past
        // the right edge gives a negative width, which fails the same test.
        if (textEnd > bar.left())
            bar.setLeft(textEnd);
        m_progressRoom = bar.width() >= twips(kProgressLeastWidth);
    }
    m_progressBar->setGeometry(bar);
    m_progressBar->setVisible(m_session->progressVisible() && m_progressRoom);
    m_progressBar->raise();
}

void MainStatusBar::applyProgress()
{
    m_progressBar->setValue(m_session->progressValue());
    // Uses the room found by the last layout(); a change of progress alters neither the message
    // nor the window's size, so nothing is measured again.
    m_progressBar->setVisible(m_session->progressVisible() && m_progressRoom);
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Other mouse buttons fall through to the default handling. A handled left click returns
        // true, which keeps the release from the widget itself.
        if (me->button() == Qt::LeftButton &&
            (watched == m_progressBar || watched == m_supportPanel || watched == m_noticePanel)) {
            UserGuide::openOrGuide(QString::fromUtf8(ProductInfo::kDownloadPage));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
