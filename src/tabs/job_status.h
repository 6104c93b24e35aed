#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// What a tab shows and does around its running jobs, beside its progress bar: the progress
// text (refreshed twice a second from `progress_text`), the "Open output folder" button,
// keeping the computer awake while the run lasts and the desktop notification at its end.
class JobStatus : public QObject
{
    Q_OBJECT
public:
    static constexpr int TICK_MS = 500;

    JobStatus(QWidget *parent, std::function<QString()> progress_text);
    ~JobStatus() override;

    QLabel *label() const { return _label; }
    QPushButton *open_button() const { return _open_button; }
    const QString &last_output() const { return _last_output; }

    void started();
    // An output now stands in its place; the button opens its folder from now on.
    void output_saved(const QString &path);
    // The run ended by itself: the outcome stays beside the bar and goes to the desktop.
    void finished(int done, int failed);
    // The run was cancelled.
    void stopped();
    void refresh();
    // Opens the last output's folder in the desktop's file manager; false when that failed.
    bool open_output_folder();

private:
    void _end();

    std::function<QString()> _progress_text;
    QLabel *_label;
    QPushButton *_open_button;
    QTimer *_tick;
    QString _last_output;
    // Whether this tab's run holds the computer awake.
    bool _holding = false;
    bool _saved_this_run = false;
};
