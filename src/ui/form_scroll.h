#pragma once

#include <QScrollArea>

class QVBoxLayout;

// A tab's form rows in a scroll area. It asks for the whole height of its rows and scrolls
// only when the window is shorter than that, so what stands below it (the log) keeps its
// place and its height.
class FormScroll : public QScrollArea
{
    Q_OBJECT
public:
    explicit FormScroll(QWidget *parent);

    // The column that the rows go into, top to bottom.
    QVBoxLayout *column() const { return m_column; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // However short the window, this much of the form stays in view.
    static constexpr int MIN_VISIBLE_PX = 96;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitRows();

    QWidget *m_rows;
    QVBoxLayout *m_column;
    int m_lastWidth = -1;
};

// The row of a tab's buttons with the progress bar and its text after them, in groups that
// stay together. When the row is too narrow for all of it, a group moves to a line of its own
// below (the bar and its text first), so that no button and no text is ever cut.
class ActionRow : public QWidget
{
    Q_OBJECT
public:
    explicit ActionRow(QWidget *parent);

    // Begins a group, `gap` pixels after the one before it on the same line.
    void addGroup(int gap);
    // A widget at its natural width in the last group, `gap` pixels after the one before it.
    void addButton(QWidget *widget, int gap);
    // The last groups: the progress bar, and its text 10 pixels after it, which takes what the
    // line leaves. They wrap apart: a narrow window keeps the bar beside the buttons and puts
    // the text under them, rather than the bar alone on a line of its own.
    void setStatus(QWidget *bar, QWidget *text, int gap);

    // How many lines the row takes at this width.
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int TEXT_GAP = 10;
    static constexpr int LINE_GAP = 6;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Group
    {
        int gap = 0;
        QList<QPair<QWidget *, int>> widgets; // with the gap before each
        QWidget *text = nullptr;              // the status text, which takes the line's rest
    };
    int groupWidth(const Group &group) const;
    int lineHeight() const;
    // The line of each group at this width.
    QList<int> lines(int width) const;
    void take(QWidget *widget);
    void place();

    QList<Group> m_groups;
};
