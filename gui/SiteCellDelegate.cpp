#include "SiteCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <optional>

namespace {

// Whether the style places the cell's text in the whole cell and draws
// nothing over it: then only the text's own layout decides how it is drawn.
bool textFillsCell(const QStyleOptionViewItem& opt)
{
    const bool sidewaysDecoration = opt.decorationPosition == QStyleOptionViewItem::Left ||
                                    opt.decorationPosition == QStyleOptionViewItem::Right;
    return !opt.text.isEmpty() && opt.showDecorationSelected && sidewaysDecoration &&
           !(opt.features &
             (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
              QStyleOptionViewItem::WrapText)) &&
           !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing));
}

// Lays `layout` out in lines of `lineWidth`, as the style does; the natural
// width of its text when that is one line.
std::optional<qreal> layOutOneLine(QTextLayout& layout, int lineWidth)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, 0));
    const bool oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine)
        return std::nullopt;
    return line.naturalTextWidth();
}

} // namespace

void SiteCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const auto drawnByStyle = [&] {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    };
    if (!textFillsCell(opt))
        return drawnByStyle();

    // The text laid out as the style lays it out to draw it: within the cell
    // less the focus frame's margin, on one line, aligned as the model says.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(textMargin, 0, -textMargin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    const std::optional<qreal> width = layOutOneLine(layout, textRect.width());
    // Placed as the style places it: at the top of the text's own height
    // aligned in the cell.
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                             layout.boundingRect().size().toSize(), textRect);
    // Text on more lines, cut by the cell's top, or with variants for
    // eliding is left to the style.
    if (!width || layout.lineAt(0).height() + placed.top() <= textRect.top() ||
        opt.text.contains(QChar(0x9C)))
        return drawnByStyle();
    // A text wider than its cell is elided as the style elides it, and the
    // shorter text laid out again.
    std::optional<QTextLayout> elided;
    if (*width > textRect.width()) {
        elided.emplace(
            QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width()),
            opt.font);
        elided->setTextOption(textOption);
        if (!layOutOneLine(*elided, textRect.width()))
            return drawnByStyle();
    }

    // Everything but the text (the background, the selection), by the style.
    QStyleOptionViewItem rest = opt;
    rest.text.clear();
    rest.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &rest, painter, widget);

    // The text, in the pen and clip the style draws it with.
    painter->save();
    painter->setClipRegion(painter->hasClipping() ? painter->clipRegion() & opt.rect
                                                  : QRegion(opt.rect));
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    (elided ? *elided : layout).draw(painter, QPointF(textRect.x(), placed.top()));
    painter->restore();
}
