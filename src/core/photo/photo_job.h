#pragma once

#include "core/jobs/job.h"
#include "photo_types.h"

#include <QFutureWatcher>

#include <atomic>
#include <memory>

class QThreadPool;

// One photo converted on a thread of the runner's pool. The conversion reads only its own
// arguments; its error line and its end come back to the UI thread, in that order. Cancel
// lets it run to its end. A job destroyed before then stops the conversion at its next stage
// (or within its save) and has it remove what it wrote.
class PhotoJob : public Job
{
    Q_OBJECT
public:
    PhotoJob(const QString &source,
             const QString &out,
             const PhotoOptions &options,
             QThreadPool *pool,
             QObject *parent = nullptr);
    ~PhotoJob() override;

    void start() override;
    void cancel() override {}
    bool reportsProgress() const override { return false; }

private:
    QString m_source;
    QString m_out;
    PhotoOptions m_options;
    QThreadPool *m_pool;
    QFutureWatcher<QString> m_watcher;
    // Set when nobody will take the result any more.
    std::shared_ptr<std::atomic<bool>> m_abandoned = std::make_shared<std::atomic<bool>>(false);
};
