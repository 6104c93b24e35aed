#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class KeepAwake;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// What a tab shows and does around its running jobs, beside its progress bar: the progress
// text (refreshed twice a second from `progressText`), the "Open output folder" button,
// keeping the computer awake while the run lasts and the desktop notification at its end.
class JobStatus : public QObject
{
    Q_OBJECT
public:
    static constexpr int TICK_MS = 500;

    JobStatus(QWidget *parent, std::function<QString()> progressText);
    ~JobStatus() override;

    QLabel *label() const { return m_label; }
    QPushButton *openButton() const { return m_openButton; }
    const QString &lastOutput() const { return m_lastOutput; }

    void started();
    // The folder the run's outputs go under, when they spread over several (a tree of
    // folders): the button opens it and the notification names it, not the last one written.
    void setFolder(const QString &folder) { m_folder = folder; }
    const QString &folder() const { return m_folder; }
    // An output now stands in its place; the button opens its folder from now on.
    void outputSaved(const QString &path);
    // The run ended by itself: the outcome stays beside the bar and goes to the desktop.
    // With the sizes of the files done, their sources' and their own, the outcome counts them.
    void finished(int done, int failed, int skipped = 0, qint64 bytesIn = 0, qint64 bytesOut = 0);
    // The run was cancelled; `outcome` counts what it did and what it stopped, and may be said
    // again as the stopped jobs end.
    void stopped(const QString &outcome = {});
    void refresh();
    // Opens the last output's folder in the desktop's file manager; false when that failed.
    bool openOutputFolder();

private:
    void end();
    // Where the outputs of this run are to be found.
    QString outputFolder() const;

    std::function<QString()> m_progressText;
    QLabel *m_label;
    QPushButton *m_openButton;
    QTimer *m_tick;
    QString m_lastOutput;
    QString m_folder;
    // Whether this tab's run holds the computer awake.
    bool m_holding = false;
    QPointer<KeepAwake> m_awake;
    bool m_savedThisRun = false;
};
