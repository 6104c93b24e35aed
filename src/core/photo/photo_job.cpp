// A photo conversion as a batch's job, on the runner's pool.
#include "photo_job.h"

#include "libraries.h"
#include "photo_convert.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

PhotoJob::PhotoJob(const QString &source,
                   const QString &out,
                   const PhotoOptions &options,
                   QThreadPool *pool,
                   QObject *parent)
    : Job(parent)
    , m_source(source)
    , m_out(out)
    , m_options(options)
    , m_pool(pool)
{
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, [this] {
        const QString error = m_watcher.result();
        if (!error.isEmpty())
            emit logLine(photoErrorLine(error));
        emit finished(error.isEmpty());
    });
}

PhotoJob::~PhotoJob()
{
    *m_abandoned = true;
}

void PhotoJob::start()
{
    m_watcher.setFuture(QtConcurrent::run(
        m_pool, [source = m_source, out = m_out, options = m_options, abandoned = m_abandoned] {
            // A job given up (the window closing) stops its conversion, so the program can end.
            const QString error = convertPhoto(source, out, options, abandoned.get());
            endPhotoThreadWork();
            // Checked after the save, so a file begun before the job was given up goes too.
            if (*abandoned)
                QFile::remove(out);
            return error;
        }));
}
