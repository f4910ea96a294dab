#pragma once

#include "CellInk.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>

// The site table read and ticked as the view does it, through the model's
// own roles. Rows are numbered from 1, as everywhere in the program; the tick
// is column 0.
inline QVariant cellData(const QAbstractItemModel& model, int row, int column, int role)
{
    return model.data(model.index(row - 1, column), role);
}

inline QString cellText(const QAbstractItemModel& model, int row, int column)
{
    return cellData(model, row, column, Qt::DisplayRole).toString();
}

inline QString cellToolTip(const QAbstractItemModel& model, int row, int column)
{
    return cellData(model, row, column, Qt::ToolTipRole).toString();
}

// The colour a cell is drawn in, told back as the ink it stands for (the
// window-text ink needs the QGuiApplication whose palette it follows).
inline CellInk cellInk(const QAbstractItemModel& model, int row, int column)
{
    const QVariant colour = cellData(model, row, column, Qt::ForegroundRole);
    if (!colour.isValid())
        return CellInk::Default;
    const QColor c = colour.value<QColor>();
    if (c == CellInks::green())
        return CellInk::Green;
    if (c == CellInks::red())
        return CellInk::Red;
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
    if (c == windowText)
        return CellInk::WindowText;
    return CellInk::Default;
}

inline bool isTicked(const QAbstractItemModel& model, int row)
{
    return cellData(model, row, 0, Qt::CheckStateRole).toInt() == Qt::Checked;
}

inline bool setTicked(QAbstractItemModel& model, int row, bool ticked)
{
    return model.setData(model.index(row - 1, 0), ticked ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
}
