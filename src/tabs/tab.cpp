/*
 * Lets a tab take newly saved defaults at once or hold them until its job ends, and lays out the
 * tab's rows. takeDefaults passes the values to the derived tab's applyDefaults or merges them
 * into m_pendingDefaults, which applyPendingDefaults later empties. The layout helpers share
 * m_formScroll, which makeForm sets and addRow then fills.
 */
#include "tab.h"

#include "ui/form_scroll.h"

#include <QVBoxLayout>

Tab::Tab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : QFrame(parent)
    , m_prefs(prefs)
    , m_colours(colours)
    , m_statusCb(std::move(statusCb))
{}

bool Tab::takeDefaults(const SavedDefaults &defaults)
{
    if (!isRunning()) {
        applyDefaults(defaults);
        return true;
    }
    // A later save's values win over an earlier one's still waiting.
    SavedDefaults &pending = m_pendingDefaults ? *m_pendingDefaults : m_pendingDefaults.emplace();
    // Unset fields leave waiting values alone: a CRF saved first and a preset saved second both
    // reach the form.
    if (defaults.outputFolder)
        pending.outputFolder = defaults.outputFolder;
    if (defaults.crf)
        pending.crf = defaults.crf;
    if (defaults.preset)
        pending.preset = defaults.preset;
    if (defaults.audio)
        pending.audio = defaults.audio;
    return false;
}

void Tab::applyPendingDefaults()
{
    // The exchange empties the waiting set first, so a second call applies nothing.
    if (const std::optional<SavedDefaults> pending = std::exchange(m_pendingDefaults, {}))
        applyDefaults(*pending);
}

QVBoxLayout *Tab::makeForm(bool fillsTab)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_formScroll = new FormScroll(this);
    if (fillsTab)
        m_formScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_formScroll);
    return m_formScroll->column();
}

QWidget *Tab::addRow(QWidget *row, int top, int bottom)
{
    row->setContentsMargins(14, top, 14, bottom);
    (m_formScroll ? m_formScroll->column() : layout())->addWidget(row);
    return row;
}

QWidget *Tab::addBelowForm(QWidget *row, int top, int bottom, int stretch)
{
    row->setContentsMargins(14, top, 14, bottom);
    // The cast relies on a box layout, such as the one makeForm installs.
    static_cast<QBoxLayout *>(layout())->addWidget(row, stretch);
    return row;
}
