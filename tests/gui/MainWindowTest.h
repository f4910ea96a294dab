#pragma once

#include "MainWindow.h"
#include "ModelCells.h"
#include "SiteTableModel.h"
#include "monitor/MonitorSession.h"
#include "support/HttpFixture.h"
#include "support/TestFolder.h"

#include <QObject>
#include <QStringList>
#include <memory>

// What the tests of a main window over sites on a real loopback server share:
// a fresh site folder and server for each test function, the messages the
// window would have shown, and the window itself once a test builds it.
// A test class derives from it and calls setUp() from its init() slot and
// tearDown() from its cleanup() slot.
class MainWindowTest : public QObject
{
protected:
    void setUp();
    void tearDown();

    MonitorSession* w() const { return m_form->session(); }
    SiteTableModel* model() const { return m_form->model(); }
    QString cell(int row, int column) const { return cellText(*model(), row, column); }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<MainWindow> m_form;
    QStringList m_messages;
};
