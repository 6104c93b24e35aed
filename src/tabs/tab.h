#pragma once

#include "core/app_info.h"

#include <QFrame>

#include <optional>

class FormScroll;
class Prefs;
class QVBoxLayout;

// The defaults a save in Settings changed; those it left alone are unset.
struct SavedDefaults
{
    std::optional<QString> outputFolder;
    std::optional<int> crf;
    std::optional<QString> preset;
    std::optional<QString> audio; // the codec's name, as the preferences hold it
};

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
    // Puts newly saved defaults into the form. A tab whose job is under way keeps its form as
    // the job reads it and takes them when the job ends; it says so by returning false.
    bool takeDefaults(const SavedDefaults &defaults);

protected:
    // The defaults, into this tab's own rows.
    virtual void applyDefaults(const SavedDefaults &) {}
    // The defaults waiting for the job to end go into the form now.
    void applyPendingDefaults();

    // Lays the tab out as its form rows in a FormScroll, with what addBelowForm adds under it;
    // returns the form's column. With nothing below, the form fills the tab.
    QVBoxLayout *makeForm(bool fillsTab = false);
    // Adds a form row to the tab's column with 14 px at the sides and the given space above
    // and below.
    QWidget *addRow(QWidget *row, int top, int bottom);
    // Adds a row under the form, which keeps its place when the form scrolls; a stretch of 1
    // gives it the height the form leaves.
    QWidget *addBelowForm(QWidget *row, int top, int bottom, int stretch = 0);

    FormScroll *m_formScroll = nullptr;

    Prefs &m_prefs;
    const Colours &m_colours;
    StatusCb m_statusCb;

private:
    std::optional<SavedDefaults> m_pendingDefaults;
};
