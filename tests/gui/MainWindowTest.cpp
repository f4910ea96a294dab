#include "MainWindowTest.h"

#include "MessageBox.h"

void MainWindowTest::setUp()
{
    m_messages.clear();
    MessageBox::setHandler([this](const QString& text) { m_messages << text; });
    MainWindow::setExitHandler([] {});
    m_folder = std::make_unique<TestFolder>();
    m_http = std::make_unique<HttpFixture>();
}

void MainWindowTest::tearDown()
{
    // The window first: it may still hold the server's pages and the folder's file.
    m_form.reset();
    m_http.reset();
    m_folder.reset();
}
