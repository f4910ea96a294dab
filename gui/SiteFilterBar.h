#pragma once

#include <QObject>
#include <QRect>

class QComboBox;
class QLineEdit;
class QWidget;
class SiteFilterModel;

// The filter above the site table: the text box ("filterBox"; Esc empties
// it) and the choice of status ("filterStatusBox": "全部", "故障", "有木马",
// "响应慢" once rows can be slow, "未勾选"), both applied as they change.
class SiteFilterBar : public QObject
{
    Q_OBJECT
public:
    SiteFilterBar(SiteFilterModel* model, QWidget* window);

    QLineEdit* textBox() const { return m_text; }
    QComboBox* statusBox() const { return m_status; }
    // The cursor into the text box, its text chosen (Ctrl+F).
    void focusText();
    // The row of the window the two take.
    void layout(const QRect& row);
    // Adds "响应慢" to the choice once the model can tell a slow row.
    void refreshChoices();

signals:
    // The rows shown, or whether a filter is on, changed.
    void shownChanged();

private:
    SiteFilterModel* m_model;
    QLineEdit* m_text;
    QComboBox* m_status;
};
