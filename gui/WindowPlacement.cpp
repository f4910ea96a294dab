/*
 * Carries a window's rectangle, maximized flag and column widths between runs through three ini
 * keys. restore() runs read(), which turns the stored text lists back into numbers and drops what
 * does not parse or is out of range, then applies the rest, asking onSomeScreen() whether the old
 * place can still be used. save() writes the same keys in the form read() expects, so the two must
 * change together.
 */
#include "WindowPlacement.h"

#include "IniFile.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {

const QString kGeometryKey = QStringLiteral("MainWindow/geometry");
const QString kMaximizedKey = QStringLiteral("MainWindow/maximized");
const QString kColumnsKey = QStringLiteral("MainWindow/columns");

// Smaller than this is no window an operator left on purpose.
constexpr int kSmallest = 120;
// What must lie on a screen: a title bar's grip.
constexpr int kVisibleWidth = 100;
constexpr int kVisibleHeight = 40;

// One bad entry empties the whole list, so later values never slide into the wrong position: "10,
// x, 800, 600" gives no numbers, not three.
QList<int> numbers(const QStringList& texts)
{
    QList<int> values;
    for (const QString& text : texts) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok)
            return {};
        values.append(value);
    }
    return values;
}

QStringList texts(const QList<int>& values)
{
    QStringList out;
    for (const int value : values)
        out.append(QString::number(value));
    return out;
}

} // namespace

WindowPlacement::WindowPlacement(const QString& iniPath) : m_iniPath(iniPath) {}

WindowPlacement::Saved WindowPlacement::read() const
{
    Saved saved;
    const QSettings ini(m_iniPath, QSettings::IniFormat);
    const QList<int> rect = numbers(ini.value(kGeometryKey).toStringList());
    if (rect.size() == 4 && rect[2] >= kSmallest && rect[3] >= kSmallest)
        saved.geometry = QRect(rect[0], rect[1], rect[2], rect[3]);
    saved.maximized = ini.value(kMaximizedKey, false).toBool();
    for (const int width : numbers(ini.value(kColumnsKey).toStringList())) {
        if (width < 0)
            return {saved.geometry, saved.maximized, {}};
        saved.columns.append(width);
    }
    return saved;
}

bool WindowPlacement::onSomeScreen(const QRect& geometry)
{
    // Only the top 40 pixels count, since that is where a window is dragged. With one screen
    // starting at x = 0, a window 800 wide at x = -720 shows 80 pixels of grip, under the 100
    // needed, and fails.
    const QRect grip(geometry.topLeft(), QSize(geometry.width(), kVisibleHeight));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(grip);
        if (seen.width() >= qMin(kVisibleWidth, geometry.width()) &&
            seen.height() >= qMin(kVisibleHeight, geometry.height()))
            return true;
    }
    return false;
}

void WindowPlacement::restore(QWidget* window, QHeaderView* header) const
{
    const Saved saved = read();
    if (header && saved.columns.size() == header->count()) {
        for (int c = 0; c < header->count(); ++c)
            header->resizeSection(c, saved.columns.at(c));
    }
    // No kept rectangle ends the work here, after the columns, which do not depend on it.
    if (saved.geometry.isEmpty())
        return;
    // Off every screen: the size is kept, at the window's own opening place.
    if (onSomeScreen(saved.geometry))
        window->setGeometry(saved.geometry);
    else
        window->resize(saved.geometry.size());
    // Set after the normal geometry, so that leaving the maximized state returns to that
    // rectangle.
    if (saved.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

Result<void> WindowPlacement::save(const QWidget* window, const QHeaderView* header) const
{
    const bool maximized = window->isMaximized();
    const QRect normal = maximized ? window->normalGeometry() : window->geometry();
    QList<int> widths;
    if (header) {
        for (int c = 0; c < header->count(); ++c)
            widths.append(header->sectionSize(c));
    }
    // Through IniFile, as every change of duvidar.ini: a full disk leaves the
    // file as it was.
    return IniFile::update(m_iniPath, [&](QSettings& ini) {
        if (normal.isValid())
            ini.setValue(kGeometryKey,
                         texts({normal.x(), normal.y(), normal.width(), normal.height()}));
        ini.setValue(kMaximizedKey, maximized);
        // An empty list is not written: without a header the widths already in the file stay.
        if (!widths.isEmpty())
            ini.setValue(kColumnsKey, texts(widths));
    });
}
