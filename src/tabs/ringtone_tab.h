#pragma once

#include "core/paths.h"
#include "core/progress.h"
#include "ui/widgets.h"
#include "tab.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class FFmpegRunner;
class JobStatus;
class QLineEdit;
class QProcess;
class QPushButton;
class QSlider;

// One ringtone conversion: its runner and the temporary file it writes. A job's end acts on
// its own job only, even when a newer one has started since.
struct RingtoneJob
{
    FFmpegRunner *runner = nullptr;
    PendingOutput output;
    bool ended = false;
    QElapsedTimer clock;
    FfmpegProgress progress; // the trim's length is the job's length
};

// Cuts up to 40 seconds out of any audio or video file into an iPhone ringtone (.m4r), with
// a listening preview through ffplay.
class RingtoneTab : public Tab
{
    Q_OBJECT
public:
    static constexpr int MAX_DURATION = 40;
    static const FileTypes MEDIA_TYPES;
    // The endings that a dropped source may have.
    static const QStringList MEDIA_EXTENSIONS;

    RingtoneTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    ~RingtoneTab() override;

    bool isRunning() const override;

    struct Inputs
    {
        QString source;
        qint64 start = 0;
        int duration = 0;
    };

    static QString secondsToHms(qint64 seconds);
    static std::optional<qint64> hmsToSeconds(const QString &text);
    // The output file's name for a typed name: ".m4r" added, a typed ".m4r" or ".m4a" not doubled.
    static QString outputName(const QString &nameText);
    // ffplay beside the configured ffmpeg, or from the search path.
    static QString ffplayFor(const QString &ffmpegPath);

    std::optional<Inputs> validateInputs();
    // The output path; creates its folder. Empty, with a warning shown, when that fails.
    QString resolveOutput(const QString &source);
    QStringList buildArgs(const QString &source,
                          const QString &out,
                          qint64 start,
                          int duration,
                          const QString &tempPath) const;
    QString ffmpegPath() const;
    QString ffplayPath() const;
    int duration() const;
    int volume() const;
    QString volumeFactor() const;

    void start();
    void cancel();
    void setRunning(bool state);
    void preview();
    void stopPreview();
    void updateDurLabel();
    void updateVolLabel();
    QString progressText() const;
    // Takes a dropped file as the source.
    void takeDrop(const QList<QUrl> &urls);

    FilePicker *sourcePicker() const { return m_source; }
    FilePicker *outputPicker() const { return m_output; }
    QLineEdit *nameEntry() const { return m_name; }
    QLineEdit *startEntry() const { return m_startEntry; }
    QSlider *durationSlider() const { return m_duration; }
    QSlider *volumeSlider() const { return m_volume; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *volumeLabel() const { return m_volumeLabel; }
    QPushButton *previewButton() const { return m_previewButton; }
    QPushButton *stopPreviewButton() const { return m_stopButton; }
    QPushButton *createButton() const { return m_createButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    BusyBar *progressBar() const { return m_progress; }
    JobStatus *jobStatus() const { return m_jobStatus; }
    LogPanel *log() const { return m_log; }
    // The previews still playing, the newest last.
    QList<QProcess *> previews() const;

private:
    void onDone(const std::shared_ptr<RingtoneJob> &job, bool ok);
    void previewDone(QProcess *process, bool notFound);
    static void stopProcess(QProcess *process);
    QLabel *dim(const QString &text);
    void separator(int above);

    FilePicker *m_source = nullptr;
    FilePicker *m_output = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_startEntry = nullptr;
    QSlider *m_duration = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    BusyBar *m_progress = nullptr;
    JobStatus *m_jobStatus = nullptr;
    LogPanel *m_log = nullptr;

    bool m_running = false;
    std::shared_ptr<RingtoneJob> m_job;
    // Jobs whose end hasn't come yet: the current one and any still stopping after Cancel.
    QList<std::shared_ptr<RingtoneJob>> m_live;
    // The preview the buttons stand for; older ones that are still stopping are kept too.
    QPointer<QProcess> m_previewProc;
    QList<QPointer<QProcess>> m_previews;
};
