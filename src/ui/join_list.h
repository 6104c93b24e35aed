#pragma once

#include "core/media/join.h"
#include "form.h"

#include <QStringList>

class QListWidget;
class QPushButton;

// The order in which a join takes its files: a list filled in the order they were recorded,
// which the user reorders by dragging, or with Up and Down (Alt+Up and Alt+Down in the list).
class JoinList : public LabelledRow
{
    Q_OBJECT
public:
    explicit JoinList(QWidget *parent);

    // Shows these clips, in this order.
    void showClips(const QList<JoinClip> &clips);
    // Empties the list and shows `text` ("Reading 12 files…") in its place.
    void showStatus(const QString &text);
    // The files as they stand in the list, top first.
    QStringList order() const;
    // Moves the selected file `step` places (−1 up, 1 down).
    void moveSelected(int step);

    QListWidget *list() const { return m_list; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }
    QLabel *statusLabel() const { return m_status; }

private:
    void updateButtons();

    QListWidget *m_list;
    QPushButton *m_up;
    QPushButton *m_down;
    QLabel *m_status;
};
