#include "MessageBox.h"

MessageBox::Handler& MessageBox::handler()
{
    static Handler h;
    return h;
}

void MessageBox::show(const QString& text)
{
    // Copy first: a handler may replace itself while its box is open.
    const Handler h = handler();
    if (h)
        h(text);
}

MessageBox::Handler MessageBox::setHandler(Handler handler)
{
    Handler previous = std::move(MessageBox::handler());
    MessageBox::handler() = std::move(handler);
    return previous;
}
