#include "tab.h"

Tab::Tab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : QFrame(parent)
    , _prefs(prefs)
    , _colours(colours)
    , _status_cb(std::move(status_cb))
{}
