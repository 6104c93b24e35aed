/*
 * Shows a run's state beside the progress bar and keeps the computer awake while the run lasts.
 * started() opens a run and starts the timer, whose ticks fetch fresh text through the callback;
 * finished() or stopped() closes it, both by way of _end(). The last output's path outlives the
 * run, so the folder button goes on working between runs.
 */
#include "job_status.h"

#include "core/desktop.h"
#include "core/progress.h"
#include "core/widgets.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

JobStatus::JobStatus(QWidget *parent, std::function<QString()> progress_text)
    : QObject(parent)
    , _progress_text(std::move(progress_text))
    , _label(new QLabel(parent))
    , _open_button(new QPushButton(QStringLiteral("📂  Open output folder"), parent))
    , _tick(new QTimer(this))
{
    _label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wide enough for "file 10 of 12 · 37 % · 1:02:03 left", so the row never shifts.
    _label->setMinimumWidth(char_width(_label, 36));
    _open_button->setEnabled(false);
    _tick->setInterval(TICK_MS);
    connect(_tick, &QTimer::timeout, this, &JobStatus::refresh);
    connect(_open_button, &QPushButton::clicked, this, [this] {
        if (!open_output_folder())
            message_box(_open_button->window(),
                        BoxKind::Warning,
                        QStringLiteral("Open output folder"),
                        QStringLiteral("Could not open the folder %1.")
                            .arg(QFileInfo(_last_output).absolutePath()));
    });
}

// Destroyed in mid-run, the object still gives its hold back, so that hold() and release() stay
// paired.
JobStatus::~JobStatus()
{
    if (_holding)
        KeepAwake::instance().release();
}

void JobStatus::started()
{
    _saved_this_run = false;
    _label->clear();
    _tick->start();
    // A repeated started() takes no second hold, since _end() gives back just one.
    if (!_holding) {
        _holding = true;
        KeepAwake::instance().hold();
    }
}

void JobStatus::output_saved(const QString &path)
{
    _last_output = path;
    _saved_this_run = true;
    _open_button->setEnabled(true);
}

void JobStatus::finished(int done, int failed)
{
    // The timer stops first, or a later tick would replace the outcome with progress text.
    _end();
    const QString outcome = outcome_text(done, failed);
    _label->setText(outcome);
    // The folder is named only when this run saved something; _last_output alone may date from an
    // earlier run.
    notify_desktop(outcome,
                   _saved_this_run
                       ? QStringLiteral("Saved in %1")
                             .arg(QDir::toNativeSeparators(QFileInfo(_last_output).absolutePath()))
                       : QString());
}

void JobStatus::stopped()
{
    _end();
    _label->clear();
}

void JobStatus::refresh()
{
    _label->setText(_progress_text());
}

bool JobStatus::open_output_folder()
{
    const QString folder = QFileInfo(_last_output).absolutePath();
    if (_last_output.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void JobStatus::_end()
{
    _tick->stop();
    if (_holding) {
        _holding = false;
        KeepAwake::instance().release();
    }
}
