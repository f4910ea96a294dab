#pragma once

#include "dialogs/SiteFieldsForm.h"
#include "sites/SiteRow.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QLineEdit;
class QPushButton;
class Watchdog;

// The edit window ("网站编辑"): goes through the ticked rows one after
// another; each OK writes the three texts back, rewrites web.ini and moves on.
class Dialog1 : public SiteFieldsForm
{
    Q_OBJECT
public:
    explicit Dialog1(Watchdog* watchdog, QWidget* parent = nullptr);

    // Copies cells 2 to 4 of `row` to the text boxes (direction 0) or back.
    void ExchangeSiteFields(int row, int direction);

    int EditRow() const { return m_editRow; }
    int EditDirection() const { return m_editDirection; }

    void OKButtonClick();
    void CancelButtonClick();

private:
    void Load();
    // Finds the next ticked row not looked at yet; fills EditRow (0 if none).
    bool findNextTicked();

    Watchdog* m_watchdog;
    int m_editRow = 0;
    int m_editDirection = 0;
    // The row shown, held by reference: deleting rows renumbers the table
    // while the dialog is open.
    SiteRowWeak m_editItem;
    QList<SiteRowRef> m_lookedAt;
    QSet<const SiteRow*> m_seen;
};
