/*
 * Creates the two alert windows when first asked for and places the existing one again while it is
 * open. Each window deletes itself on closing, which clears its QPointer, so the next call builds
 * a new one.
 */
#include "AlertWindows.h"

#include "TwipsPlacement.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"

AlertWindows::AlertWindows(AlertService* alerts, QWidget* main)
    : QObject(main), m_alerts(alerts), m_main(main)
{
}

AlertWindows::~AlertWindows()
{
    // The windows have no owner.
    delete m_email;
    // Deleting a null pointer does nothing, so a window never opened or already gone needs no
    // test.
    delete m_push;
}

void AlertWindows::openEmail()
{
    if (!m_email) {
        m_email = new EmailAlertWindow(m_alerts);
        m_email->setAttribute(Qt::WA_DeleteOnClose);
    }
    TwipsPlacement::place(m_main, m_email, 1200, 1500);
}

void AlertWindows::openPush()
{
    if (!m_push) {
        m_push = new PushAlertWindow(m_alerts);
        m_push->setAttribute(Qt::WA_DeleteOnClose);
    }
    TwipsPlacement::place(m_main, m_push, 1200, 1500);
}

EmailAlertWindow* AlertWindows::email() const
{
    return m_email;
}

PushAlertWindow* AlertWindows::push() const
{
    return m_push;
}

void AlertWindows::closeAll()
{
    // Deletion after close waits for the event loop, so email() and push() can still return a
    // window just after this call.
    if (m_email)
        m_email->close();
    if (m_push)
        m_push->close();
}
