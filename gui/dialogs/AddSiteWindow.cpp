/*
 * Builds the add-site form on SiteFieldsForm and hands what is typed to a SiteList. The
 * constructor places labels, a check box and a dividing line around the base form's fields and
 * connects its two buttons. okClicked() checks the texts, calls addSite(), and only after success
 * emits siteAdded() and closes, unless the box asks to go on. Either failure shows a message and
 * leaves the window open.
 */
#include "dialogs/AddSiteWindow.h"

#include "MessageBox.h"
#include "OsErrorText.h"
#include "ProductInfo.h"
#include "Twips.h"
#include "fetch/PortAddress.h"
#include "sites/DataFolder.h"
#include "sites/SiteList.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The three rectangles share rows with the labels placed in the constructor: y 150, 780 and 1380
// go with labels at 240, 825 and 1425. Moving one means moving the other.
const SiteFieldsForm::Layout kLayout = {
    "Dialog",
    "网站增加",
    Qt::Window,
    615,
    {QRect(1200, 150, 3270, 285), QRect(1185, 780, 3270, 285), QRect(1200, 1380, 3270, 285)}};
} // namespace

// The site list is only pointed to and never deleted here, so it must outlive the window. The
// widgets made below are children of the window and go with it.
AddSiteWindow::AddSiteWindow(SiteList* sites, QWidget* parent)
    : SiteFieldsForm(kLayout, parent), m_sites(sites)
{
    const auto place = &Twips::place;
    auto* label2 = new QLabel(QStringLiteral("网站名称："), this);
    place(label2, "Label2", 270, 240, 1125, 345);
    auto* label3 = new QLabel(QStringLiteral("监控页面："), this);
    place(label3, "Label3", 285, 825, 1215, 315);
    auto* label4 = new QLabel(QStringLiteral("监测关键词："), this);
    place(label4, "Label4", 120, 1425, 1410, 300);
    auto* label5 =
        new QLabel(QStringLiteral("注意：输入监控页面一般使用首页较好，如:") +
                       QString::fromUtf8(ProductInfo::kExampleHomePage) +
                       QStringLiteral("等，监测关键词选择监控页面中的靠下侧内容，如备案号或关于本站"
                                      "等等之类文字，建议打开被监控页面后在“查看源文件”中选取。"),
                   this);
    place(label5, "Label5", 270, 2400, 5460, 615);
    label5->setWordWrap(true);
    label5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Faces with taller lines than the layout was made for would cut the hint
    // off: step the size down until the whole text fits its place.
    QFont hintFont = label5->font();
    // Runs after place(), because it measures against the label's final width and height. A 9
    // point font goes 8.5, 8 and so on, and stops at 6 even if the text still does not fit. A font
    // sized in pixels reports -1 points and skips the loop.
    while (hintFont.pointSizeF() > 6 &&
           label5->heightForWidth(label5->width()) > label5->height()) {
        hintFont.setPointSizeF(hintFont.pointSizeF() - 0.5);
        label5->setFont(hintFont);
    }
    QPalette pal = label5->palette();
    pal.setColor(QPalette::WindowText, QColor(0x80, 0x40, 0x40));
    label5->setPalette(pal);
    m_keepAddingBox = new QCheckBox(QStringLiteral("连续输入网站"), this);
    place(m_keepAddingBox, "Check1", 3105, 1860, 1380, 240);
    auto* frame = new QFrame(this);
    place(frame, "Frame1", 135, 2205, 5790, 75);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);

    connect(m_ok, &QPushButton::clicked, this, &AddSiteWindow::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &AddSiteWindow::cancelClicked);
}

void AddSiteWindow::okClicked()
{
    const QString name = m_nameBox->text();
    const QString url = m_urlBox->text();
    const QString keyword = m_keywordBox->text();
    // A port check may go without a keyword: connecting is then the check.
    if (name.isEmpty() || url.isEmpty() ||
        (keyword.isEmpty() && !PortAddress::isPortAddress(url))) {
        // Reached before the list is touched: a name and an address are needed in every case, a
        // keyword only when the address is not a port address.
        MessageBox::show(QStringLiteral("输入数据为空，请重新输入！"));
        return;
    }
    const Result<void> added = m_sites->addSite(name, url, keyword);
    if (!added.ok()) {
        // The window stays open with the texts, so nothing typed is lost.
        MessageBox::show(QStringLiteral("无法写入网站列表文件 %1，网站未加入：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(added.error().kind, added.error().text)));
        return;
    }
    emit siteAdded(name);
    if (!m_keepAddingBox->isChecked())
        close();
}

void AddSiteWindow::cancelClicked()
{
    close();
}
