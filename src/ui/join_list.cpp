/*
 * Shows the clips of a join as a list that the user can reorder, and reads the order back from it.
 * The list itself is the only record of the order: showClips() stores each file's path in its row,
 * dragging and moveSelected() move whole rows, and order() collects the paths from the top down.
 * updateButtons() follows each change of row or position, so that the two buttons match what
 * moveSelected() would accept.
 */
#include "join_list.h"

#include "core/jobs/progress.h"
#include "tooltip.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>

namespace {

// Rows the list shows at once; more scroll.
constexpr int VISIBLE_ROWS = 6;

} // namespace

JoinList::JoinList(QWidget *parent)
    : LabelledRow(parent, QStringLiteral("Join order:"))
{
    m_list = new QListWidget(this);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Thousands of rows lay out at once when every row is as tall as the first.
    m_list->setUniformItemSizes(true);
    // Long names are shortened in the middle, where a phone's numbering keeps its ends.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Six rows of text with 4 pixels to spare in each, plus the frame above and below: a font 16
    // pixels high with a 1 pixel frame gives 20 * 6 + 2 = 122.
    m_list->setFixedHeight((m_list->fontMetrics().height() + 4) * VISIBLE_ROWS
                           + 2 * m_list->frameWidth());
    m_list->setMinimumWidth(charWidth(m_list, 40));
    m_list->setAccessibleName(QStringLiteral("Join order"));
    new Tooltip(m_list,
                QStringLiteral("The files are joined from the top down. Drag a file to move it, "
                               "or use Up and Down."));
    add(m_list);
    gap(6);

    m_up = place(new QPushButton(QStringLiteral("Move up"), this));
    gap(4);
    m_down = place(new QPushButton(QStringLiteral("Move down"), this));
    gap(8);
    m_status = place(new QLabel(this));
    m_status->setWordWrap(true);
    m_status->setMaximumWidth(charWidth(m_status, 18));

    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    auto *up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), m_list);
    // The shortcuts work only while the list itself has the focus, so Alt+Up and Alt+Down stay
    // free in the rest of the window.
    up->setContext(Qt::WidgetShortcut);
    connect(up, &QShortcut::activated, this, [this] { moveSelected(-1); });
    auto *down = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), m_list);
    down->setContext(Qt::WidgetShortcut);
    connect(down, &QShortcut::activated, this, [this] { moveSelected(1); });
    connect(m_list, &QListWidget::currentRowChanged, this, &JoinList::updateButtons);
    // The buttons depend on where the current row stands, so a row moved in the model counts as
    // much as a new selection.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, &JoinList::updateButtons);
    updateButtons();
}

void JoinList::showClips(const QList<JoinClip> &clips)
{
    m_list->clear();
    const QLocale locale;
    double length = 0;
    for (const JoinClip &clip : clips) {
        const QDateTime when = recordedAt(clip).toLocalTime();
        QString text = QFileInfo(clip.path).fileName();
        if (when.isValid())
            text += QStringLiteral("   ·   ") + locale.toString(when, QLocale::ShortFormat);
        if (clip.info.duration > 0)
            text += QStringLiteral("   ·   ") + clockText(clip.info.duration);
        auto *item = new QListWidgetItem(text, m_list);
        // The path travels with its row, so files of the same name from different folders stay
        // apart in order().
        item->setData(Qt::UserRole, clip.path);
        item->setToolTip(clip.path);
        length += clip.info.duration;
    }
    m_status->setText(
        QStringLiteral("%1 files, %2 in all").arg(clips.size()).arg(clockText(length)));
    // Selecting the first row makes "Move down" usable at once when there are two clips or more.
    if (!clips.isEmpty())
        m_list->setCurrentRow(0);
    updateButtons();
}

void JoinList::showStatus(const QString &text)
{
    m_list->clear();
    m_status->setText(text);
    updateButtons();
}

QStringList JoinList::order() const
{
    QStringList paths;
    paths.reserve(m_list->count());
    for (int row = 0; row < m_list->count(); ++row)
        paths << m_list->item(row)->data(Qt::UserRole).toString();
    return paths;
}

void JoinList::moveSelected(int step)
{
    const int row = m_list->currentRow();
    const int to = row + step;
    // The row is tested as well as the target: with nothing selected it is −1, and a step of 1
    // would give 0, which looks like a valid place.
    if (row < 0 || to < 0 || to >= m_list->count())
        return;
    // takeItem() hands the item over without deleting it, and insertItem() gives it back to the
    // list. The target needs no correction for the gap: moving B down in A, B, C leaves A, C, and
    // inserting at 2 gives A, C, B.
    QListWidgetItem *item = m_list->takeItem(row);
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
    updateButtons();
}

void JoinList::updateButtons()
{
    const int row = m_list->currentRow();
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row + 1 < m_list->count());
}
