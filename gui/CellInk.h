#pragma once

#include <QColor>

// The text colours a cell of the site table can carry. Default means "no colour
// of its own": the cell shows in the list's text colour. WindowText follows the
// system's window-text colour, resolved against the palette when shown.
enum class CellInk
{
    Default,
    Green,
    Red,
    WindowText
};

namespace CellInks {
inline QColor green()
{
    return QColor(0, 192, 0);
}
inline QColor red()
{
    return QColor(255, 0, 0);
}
} // namespace CellInks
