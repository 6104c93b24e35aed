#include "tab.h"

#include <QLayout>

Tab::Tab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : QFrame(parent)
    , _prefs(prefs)
    , _colours(colours)
    , _status_cb(std::move(status_cb))
{}

QWidget *Tab::_add_row(QWidget *row, int top, int bottom)
{
    row->setContentsMargins(14, top, 14, bottom);
    layout()->addWidget(row);
    return row;
}
