#include "tab.h"

#include <QLayout>

Tab::Tab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : QFrame(parent)
    , m_prefs(prefs)
    , m_colours(colours)
    , m_statusCb(std::move(statusCb))
{}

QWidget *Tab::addRow(QWidget *row, int top, int bottom)
{
    row->setContentsMargins(14, top, 14, bottom);
    layout()->addWidget(row);
    return row;
}
