/*
 * Builds the whole form in its constructor: the caller's Layout supplies title, window kind and
 * positions, and the finished buttons and boxes stay in protected members for derived windows to
 * use.
 */
#include "dialogs/SiteFieldsForm.h"

#include "EnterClicksButton.h"
#include "Icons.h"
#include "Twips.h"
#include "UiFont.h"

#include <QLineEdit>
#include <QPushButton>
#include <limits>

SiteFieldsForm::SiteFieldsForm(const Layout& layout, QWidget* parent)
    : QWidget(parent, layout.kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QString::fromUtf8(layout.objectName));
    setWindowTitle(QString::fromUtf8(layout.title));
    setWindowIcon(Icons::appIcon());
    // The dialog font of the systems the layout was made for; larger faces
    // would not fit the fixed places.
    setFont(UiFont::songTi(9));
    setFixedSize(Twips::toPixels(this, 6030), Twips::toPixels(this, 3195));

    // Created in tab order.
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    Twips::place(m_ok, "OKButton", 4680, 120, 1215, 375);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    Twips::place(m_cancel, "CancelButton", 4680, layout.cancelTop, 1215, 375);
    const char* names[3] = {"Text1", "Text2", "Text3"};
    // Same order as names and layout.text, so one index picks a box's member, its object name and
    // its rectangle.
    QLineEdit** boxes[3] = {&m_nameBox, &m_urlBox, &m_keywordBox};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QLineEdit(this);
        const QRect& r = layout.text[i];
        Twips::place(box, names[i], r.x(), r.y(), r.width(), r.height());
        // QLineEdit otherwise cuts its text at 32767 characters.
        box->setMaxLength(std::numeric_limits<int>::max()); // no length limit
        *boxes[i] = box;
    }
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        EnterClicksButton::install(b);
    }
    // Focus given to the form itself goes on to the OK button, so the keyboard lands on a control
    // that can act on it.
    setFocusProxy(m_ok);
    m_ok->setFocus();
}
