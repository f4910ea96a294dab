#pragma once

#include "dialogs/SiteFieldsForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SiteList;

// The add-site window (objectName "Dialog", "网站增加"): name, page address and keyword of a new
// site; "连续输入网站" keeps it open for the next one.
class AddSiteWindow : public SiteFieldsForm
{
    Q_OBJECT
public:
    explicit AddSiteWindow(SiteList* sites, QWidget* parent = nullptr);

    void okClicked();
    void cancelClicked();

signals:
    // The site is in the table and in web.ini.
    void siteAdded(const QString& name);

private:
    SiteList* m_sites;
    QCheckBox* m_keepAddingBox;
};
