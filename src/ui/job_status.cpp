/*
 * Follows one run of a tab's jobs from start to outcome. started() clears the last run's traces,
 * starts the timer that pulls the progress text into the label, and takes a hold on KeepAwake.
 * outputSaved() then gives the folder button something to open. finished() and stopped() both go
 * through end(), which stops the timer and gives the hold back, before they write the outcome.
 * m_holding pairs one hold with one release, so a repeated started() or stopped() does no harm to
 * the count.
 */
#include "job_status.h"

#include "core/desktop.h"
#include "core/jobs/progress.h"
#include "widgets.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

JobStatus::JobStatus(QWidget *parent, std::function<QString()> progressText)
    : QObject(parent)
    , m_progressText(std::move(progressText))
    , m_label(new QLabel(parent))
    , m_openButton(new QPushButton(QStringLiteral("📂  Open output folder"), parent))
    , m_tick(new QTimer(this))
{
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wide enough for a long progress text, so the row never shifts as it counts down.
    m_label->setMinimumWidth(m_label->fontMetrics().horizontalAdvance(
        QStringLiteral("file 10 of 12 · 37 % · 1:02:03 left")));
    m_openButton->setEnabled(false);
    m_tick->setInterval(TICK_MS);
    connect(m_tick, &QTimer::timeout, this, &JobStatus::refresh);
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        if (!openOutputFolder())
            messageBox(m_openButton->window(),
                       BoxKind::Warning,
                       QStringLiteral("Open output folder"),
                       QStringLiteral("Could not open the folder %1.").arg(outputFolder()));
    });
}

JobStatus::~JobStatus()
{
    // A tab closed in mid-run gives its hold back here. m_awake is a QPointer, so it reads as null
    // if the KeepAwake object was deleted first.
    if (m_holding && m_awake)
        m_awake->release();
}

void JobStatus::started()
{
    // Until this run saves a file the button has nothing of it to open, and an earlier run's
    // folder would be the wrong one after a Cancel.
    m_savedThisRun = false;
    m_lastOutput.clear();
    m_folder.clear();
    m_openButton->setEnabled(false);
    m_label->clear();
    m_tick->start();
    if (!m_holding) {
        m_holding = true;
        m_awake = KeepAwake::instance();
        if (m_awake)
            m_awake->hold();
    }
}

void JobStatus::outputSaved(const QString &path)
{
    m_lastOutput = path;
    m_savedThisRun = true;
    m_openButton->setEnabled(true);
}

void JobStatus::finished(int done, int failed, int skipped, qint64 bytesIn, qint64 bytesOut)
{
    // Ends the timer before the outcome is written, or the next tick would put the progress text
    // over it.
    end();
    const QString outcome = outcomeText(done, failed, skipped, bytesIn, bytesOut);
    m_label->setText(outcome);
    notifyDesktop(outcome,
                  m_savedThisRun
                      ? QStringLiteral("Saved in %1").arg(QDir::toNativeSeparators(outputFolder()))
                      : QString());
}

void JobStatus::stopped(const QString &outcome)
{
    end();
    m_label->setText(outcome);
}

void JobStatus::refresh()
{
    m_label->setText(m_progressText());
}

QString JobStatus::outputFolder() const
{
    // started() clears m_folder, so setFolder() has to come after it in each run. Without it the
    // last output decides: /a/b/c.mp4 gives /a/b.
    return m_folder.isEmpty() ? QFileInfo(m_lastOutput).absolutePath()
                              : QFileInfo(m_folder).absoluteFilePath();
}

bool JobStatus::openOutputFolder()
{
    const QString folder = outputFolder();
    if (m_lastOutput.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void JobStatus::end()
{
    m_tick->stop();
    if (m_holding) {
        m_holding = false;
        if (m_awake)
            m_awake->release();
    }
}
