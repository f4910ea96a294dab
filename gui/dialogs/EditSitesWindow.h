#pragma once

#include "dialogs/SiteFieldsForm.h"
#include "sites/SiteRow.h"

#include <QSet>

class SiteList;

// The edit window (objectName "Dialog1", "网站编辑"): goes through the ticked
// rows one after another; each OK writes the three texts back, rewrites
// web.ini and moves on.
class EditSitesWindow : public SiteFieldsForm
{
    Q_OBJECT
public:
    explicit EditSitesWindow(SiteList* sites, QWidget* parent = nullptr);
    // Edits `row` alone, ticked or not (the row menu's "编辑…").
    EditSitesWindow(SiteList* sites, const SiteRowRef& row, QWidget* parent = nullptr);

    // The number of the row shown, 0 when none.
    int editRow() const;

    void okClicked();
    void cancelClicked();

private:
    // Shows the next ticked row not looked at yet; false when there is none.
    bool showNextTicked();

    void build();

    SiteList* m_sites;
    // Set for the one row of the row menu: OK closes after it.
    SiteRowWeak m_only;
    bool m_single = false;
    bool m_onlyShown = false;
    // The row shown, held by reference: deleting rows renumbers the table
    // while the window is open.
    SiteRowWeak m_editItem;
    // Rows looked at stay alive, so that a row added later can never take the
    // place of one of them in this set.
    QList<SiteRowRef> m_lookedAt;
    QSet<const SiteRow*> m_seen;
};
