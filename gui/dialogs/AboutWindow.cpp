/*
 * Lays out the about window at positions in twips and turns two of its labels into links. A QLabel
 * has no click signal, so the window installs itself as their event filter, and eventFilter()
 * tells them apart by the object names that place() gave them. Label6 leads through
 * homePageClicked() to the mail address, Label7 through mailClicked() to the download page. The
 * button goes to that same page through updateCheckClicked().
 */
#include "dialogs/AboutWindow.h"

#include "EnterClicksButton.h"
#include "Icons.h"
#include "LinkOpener.h"
#include "ProductInfo.h"
#include "Twips.h"
#include "UiFont.h"
#include "UserGuide.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {
void setTextColor(QWidget* w, const QColor& c)
{
    // A copy of the palette is changed and set back, so the other colour roles stay as they were.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}
} // namespace

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("关于..."));
    setWindowIcon(Icons::appIcon());
    resize(Twips::toPixels(this, 4545), Twips::toPixels(this, 3105));
    // Child widgets inherit this palette and the font below, so a label starts out green and at 9
    // points until it is given its own.
    setTextColor(this, QColor(0, 192, 0));
    setFont(UiFont::songTi(9));

    const auto place = &Twips::place;
    auto* label1 =
        new QLabel(QStringLiteral("版本 %1").arg(QString::fromUtf8(ProductInfo::kVersion)), this);
    place(label1, "Label1", 2055, 255, 2040, 270);
    label1->setFont(UiFont::songTi(10.5));
    setTextColor(label1, QColor(0, 0, 255));
    auto* label2 = new QLabel(QString::fromUtf8(ProductInfo::kLicenceHeading), this);
    place(label2, "Label2", 2070, 690, 2010, 255);
    auto* label3 = new QLabel(QString::fromUtf8(ProductInfo::kLicenceHolder), this);
    place(label3, "Label3", 2085, 975, 2295, 255);
    auto* label4 = new QLabel(QStringLiteral("感谢您支持共享软件"), this);
    place(label4, "Label4", 1740, 1590, 1890, 255);
    auto* label5 = new QLabel(QString::fromUtf8(ProductInfo::kCopyright), this);
    place(label5, "Label5", 735, 1920, 3075, 300);
    auto* label6 = new QLabel(QString::fromUtf8(ProductInfo::kMakerEmail), this);
    place(label6, "Label6", 1770, 2160, 1065, 285);
    auto* label7 = new QLabel(QString::fromUtf8(ProductInfo::kMakerSite), this);
    place(label7, "Label7", 1110, 2430, 2475, 240);
    // The hot spot is the point (12, 2) of the 32-pixel picture: that is where a click counts.
    const QCursor hand(Icons::pixmap(QStringLiteral("hand"), 32), 12, 2);
    // The form's own text colour is green; the plain labels keep the system's.
    for (QLabel* plain : {label2, label3, label4, label5})
        setTextColor(plain, QApplication::palette().color(QPalette::WindowText));
    for (QLabel* link : {label6, label7}) {
        // The font has to be set before the width check below, since sizeHint() measures the text
        // in the label's current font.
        link->setFont(UiFont::songTi(9, true));
        setTextColor(link, QColor(0, 0, 192));
        link->setCursor(hand);
        link->installEventFilter(this);
        // An address cut off is no use to anybody: a link grows to its text.
        if (link->sizeHint().width() > link->width())
            link->resize(link->sizeHint().width(), link->height());
    }
    for (QLabel* l : {label1, label2, label3, label4, label5, label6, label7})
        l->setFocusPolicy(Qt::NoFocus);
    // Addresses the build does not name are not shown at all.
    label6->setVisible(!label6->text().isEmpty());
    label7->setVisible(!label7->text().isEmpty());
    auto* command1 = new QPushButton(QStringLiteral("升级检查"), this);
    place(command1, "Command1", 1530, 2745, 1620, 300);
    connect(command1, &QPushButton::clicked, this, &AboutWindow::updateCheckClicked);
    EnterClicksButton::install(command1);
    auto* image1 = new QLabel(this);
    place(image1, "Image1", 75, 90, 1665, 1665);
    // The pixmap is asked for at the label's own size, 1665 twips or 111 pixels at 96 dpi, so the
    // label need not scale it.
    image1->setPixmap(Icons::pixmap(QStringLiteral("app"), Twips::toPixels(this, 1665)));
    image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image1->setScaledContents(false);
    // Focus given to the window goes on to the button, since the labels take none.
    setFocusProxy(command1);
}

void AboutWindow::updateCheckClicked()
{
    // Without a download page the guide says how new versions come.
    UserGuide::openOrGuide(QString::fromUtf8(ProductInfo::kDownloadPage));
}

void AboutWindow::homePageClicked()
{
    LinkOpener::openMail(QString::fromUtf8(ProductInfo::kMakerEmail));
}

void AboutWindow::mailClicked()
{
    // The whole label leads to the download page, whichever address is clicked.
    UserGuide::openOrGuide(QString::fromUtf8(ProductInfo::kDownloadPage));
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release of the left button counts. Returning true ends the handling of that event;
    // everything else goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The names must match those passed to place() in the constructor, or a click on the link
        // does nothing.
        if (watched->objectName() == QLatin1String("Label6")) {
            homePageClicked();
            return true;
        }
        if (watched->objectName() == QLatin1String("Label7")) {
            mailClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
