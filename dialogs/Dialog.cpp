/*
 * Builds a fixed-size window with three text boxes and adds a site to a shared list from them. The
 * constructor lays out the controls and wires the two buttons. OK reads the three texts, refuses
 * them together when one is empty, and otherwise hands them to the SiteList passed in. The
 * checkbox decides whether the window then closes or stays for another entry.
 */
#include "dialogs/Dialog.h"

#include "app/Icons.h"
#include "app/MessageBox.h"
#include "app/ProductInfo.h"
#include "app/Twips.h"
#include "sites/SiteList.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

Dialog::Dialog(SiteList* sites, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_sites(sites)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(QStringLiteral("网站增加"));
    setWindowIcon(Icons::appIcon());
    // A twip is 1/1440 of an inch: at 96 dpi, 6030 by 3195 comes to 402 by 213 pixels.
    setFixedSize(Twips::toPixels(this, 6030), Twips::toPixels(this, 3195));

    const auto place = &Twips::place;
    // Created in tab order.
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    place(m_ok, "OKButton", 4680, 120, 1215, 375);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    place(m_cancel, "CancelButton", 4680, 615, 1215, 375);
    m_text1 = new QLineEdit(this);
    place(m_text1, "Text1", 1200, 150, 3270, 285);
    m_text2 = new QLineEdit(this);
    place(m_text2, "Text2", 1185, 780, 3270, 285);
    m_text3 = new QLineEdit(this);
    place(m_text3, "Text3", 1200, 1380, 3270, 285);
    // QLineEdit stops at 32767 characters unless told otherwise and would cut a longer paste
    // short.
    for (QLineEdit* e : {m_text1, m_text2, m_text3})
        e->setMaxLength(std::numeric_limits<int>::max());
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
    QPalette pal = label5->palette();
    pal.setColor(QPalette::WindowText, QColor(0x80, 0x40, 0x40));
    label5->setPalette(pal);
    m_check1 = new QCheckBox(QStringLiteral("连续输入网站"), this);
    place(m_check1, "Check1", 3105, 1860, 1380, 240);
    auto* frame = new QFrame(this);
    place(frame, "Frame1", 135, 2205, 5790, 75);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);

    // Enter typed in a text box presses neither button, so it cannot submit a half-filled form.
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_ok, &QPushButton::clicked, this, &Dialog::OKButtonClick);
    connect(m_cancel, &QPushButton::clicked, this, &Dialog::CancelButtonClick);
    m_ok->setFocus();
    setFocusProxy(m_ok);
}

void Dialog::OKButtonClick()
{
    const QString name = m_text1->text();
    const QString url = m_text2->text();
    const QString keyword = m_text3->text();
    // The texts are not trimmed, so a single blank counts as input. On refusal the window stays
    // open with what was typed.
    if (name.isEmpty() || url.isEmpty() || keyword.isEmpty()) {
        MessageBox::show(QStringLiteral("输入数据为空，请重新输入！"));
        return;
    }
    // With the checkbox ticked the texts stay in place after the add, as nothing here clears them;
    // the next OK reads them again.
    m_sites->AddSite(name, url, keyword);
    if (!m_check1->isChecked())
        close();
}

void Dialog::CancelButtonClick()
{
    close();
}
