#pragma once

#include "core/app_info.h"

#include <QFrame>

class Prefs;

// What every tab is built with: the notebook as parent, the shared preferences, the palette
// and the status callback.
class Tab : public QFrame
{
    Q_OBJECT
public:
    Tab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);

    Prefs &prefs() const { return m_prefs; }
    const Colours &colours() const { return m_colours; }
    // Whether a job of this tab is under way (the window asks before closing on one).
    virtual bool isRunning() const { return false; }

protected:
    // Adds a form row to the tab's column with 14 px at the sides and the given space above
    // and below.
    QWidget *addRow(QWidget *row, int top, int bottom);

    Prefs &m_prefs;
    const Colours &m_colours;
    StatusCb m_statusCb;
};
