#pragma once

#include "core/media/media_probe.h"
#include "core/media/ringtone.h"
#include "tab.h"
#include "ui/widgets.h"

#include <QList>
#include <QPointer>

#include <optional>

class QCheckBox;
class BatchRunner;
class JobStatus;
struct JobOutcome;
class MediaProber;
class QLineEdit;
class QProcess;
class QPushButton;
class QSlider;

// Cuts up to 40 seconds out of any audio or video file into an iPhone ringtone (.m4r), with
// a listening preview through ffplay.
class RingtoneTab : public Tab
{
    Q_OBJECT
public:
    static constexpr int MAX_DURATION = RINGTONE_MAX_SECONDS;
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
        bool evenVolume = false;
    };

    std::optional<Inputs> validateInputs();
    // The output folder for a source, made when missing; absolute. Empty, with a warning
    // shown, when it can't be made.
    QString outputFolderFor(const QString &source);
    // The conversion's argument list, with the volume from the form and, for the source read at
    // Create, its creation date.
    QStringList buildArgs(const QString &source,
                          qint64 start,
                          int duration,
                          const QString &out) const;
    int duration() const;
    int volume() const;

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
    QCheckBox *evenVolumeCheck() const { return m_evenVolume; }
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

protected:
    void applyDefaults(const SavedDefaults &defaults) override;

private:
    void onSourceRead();
    // Starts the conversion of m_inputs into m_folder, as m_fileName.
    void begin();
    void onJobStarted(const QString &source, const QString &output);
    void onSourceFailed(const QString &source, const QString &why);
    void onJobEnded(const JobOutcome &outcome);
    // `soundFailure` is ffplay's line saying that no sound device could be opened.
    void previewDone(QProcess *process, bool notFound, const QString &soundFailure = {});
    QLabel *dim(const QString &text);
    void separator(int above);

    FilePicker *m_source = nullptr;
    FilePicker *m_output = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_startEntry = nullptr;
    QSlider *m_duration = nullptr;
    QSlider *m_volume = nullptr;
    QCheckBox *m_evenVolume = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    BusyBar *m_progress = nullptr;
    JobStatus *m_jobStatus = nullptr;
    LogPanel *m_log = nullptr;

    BatchRunner *m_runner;
    // Reads the source's length at Create, before anything is written.
    MediaProber *m_prober = nullptr;
    // The form as it was at Create, for the lines that open the log.
    Inputs m_inputs;
    // The report on m_inputs.source read at Create.
    std::optional<MediaInfo> m_sourceInfo;
    QString m_folder;
    QString m_fileName;
    // The preview the buttons stand for; older ones that are still stopping are kept too.
    QPointer<QProcess> m_previewProc;
    QList<QPointer<QProcess>> m_previews;
};
