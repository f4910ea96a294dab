#pragma once

#include <QRect>
#include <QWidget>

class QLineEdit;
class QPushButton;

// What the add and the edit window share: a fixed-size window with OK and
// Cancel and the three text boxes for name, page address and keyword, placed
// in twips. Neither button is the default or cancel button: Enter and Esc act
// only on the control that has the focus (Enter clicks a focused button).
class SiteFieldsForm : public QWidget
{
    Q_OBJECT
public:
    struct Layout
    {
        const char* objectName;
        const char* title;
        Qt::WindowFlags kind;
        int cancelTop;
        QRect text[3]; // left, top, width, height in twips
    };

    SiteFieldsForm(const Layout& layout, QWidget* parent);

protected:
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLineEdit* m_nameBox;
    QLineEdit* m_urlBox;
    QLineEdit* m_keywordBox;
};
