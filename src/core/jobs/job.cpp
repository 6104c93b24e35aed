// Job and FailedJob.
#include "job.h"

#include <QTimer>

FailedJob::FailedJob(const QString &line, QObject *parent)
    : Job(parent)
    , m_line(line)
{}

void FailedJob::start()
{
    // From the event loop: a job never ends inside start().
    QTimer::singleShot(0, this, [this] {
        emit logLine(m_line);
        emit finished(false);
    });
}
