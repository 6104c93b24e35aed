#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One source's work in a batch: one file in, one file written. The runner starts a job once
// and hears of its end exactly once, through finished(), never from inside start(). A job
// that is destroyed before its end stops its work without a word.
class Job : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the work and returns at once.
    virtual void start() = 0;
    // Asks the work to stop; the end still comes, as a failure where the work was stopped.
    virtual void cancel() = 0;

    // The share done (0 to 1) and the time left, `elapsed` seconds after the start; nothing
    // while the job can't tell.
    virtual std::optional<double> fraction() const { return std::nullopt; }
    virtual std::optional<double> remaining(double elapsed) const
    {
        Q_UNUSED(elapsed)
        return std::nullopt;
    }
    // The job's settled pace, the share of its work done per second, once it knows one: the
    // batch times its other sources by it.
    virtual std::optional<double> pace() const { return std::nullopt; }
    // Whether the job can tell its progress at all. The time left of jobs that can't is
    // estimated from the jobs of the batch that have finished.
    virtual bool reportsProgress() const { return true; }

signals:
    // A line for the tab's log.
    void logLine(const QString &line);
    // fraction() or remaining() have news.
    void progressed();
    void finished(bool ok);
};

// A job that fails at once with one log line: for a source whose options have become wrong
// since Start.
class FailedJob : public Job
{
    Q_OBJECT
public:
    explicit FailedJob(const QString &line, QObject *parent = nullptr);

    void start() override;
    void cancel() override {}

private:
    QString m_line;
};
