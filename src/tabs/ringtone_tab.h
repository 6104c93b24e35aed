#pragma once

#include "core/paths.h"
#include "core/progress.h"
#include "core/widgets.h"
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

    RingtoneTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);
    ~RingtoneTab() override;

    bool is_running() const override;

    struct Inputs
    {
        QString source;
        qint64 start = 0;
        int duration = 0;
    };

    static QString _seconds_to_hms(qint64 seconds);
    static std::optional<qint64> _hms_to_seconds(const QString &text);
    // The output file's name for a typed name: ".m4r" added, a typed ".m4r" or ".m4a" not doubled.
    static QString _output_name(const QString &name_text);
    // ffplay beside the configured ffmpeg, or from the search path.
    static QString _ffplay_for(const QString &ffmpeg_path);

    std::optional<Inputs> _validate_inputs();
    // The output path; creates its folder. Empty, with a warning shown, when that fails.
    QString _resolve_output(const QString &source);
    QStringList _build_args(const QString &source,
                            const QString &out,
                            qint64 start,
                            int duration,
                            const QString &temp_path) const;
    QString _ffmpeg_path() const;
    QString _ffplay_path() const;
    int duration() const;
    int volume() const;
    QString _volume_factor() const;

    void _start();
    void _cancel();
    void _set_running(bool state);
    void _preview();
    void _stop_preview();
    void _update_dur_label();
    void _update_vol_label();
    QString _progress_text() const;
    // Takes a dropped file as the source.
    void _take_drop(const QList<QUrl> &urls);

    FilePicker *source_picker() const { return _source; }
    FilePicker *output_picker() const { return _output; }
    QLineEdit *name_entry() const { return _name; }
    QLineEdit *start_entry() const { return _start_entry; }
    QSlider *duration_slider() const { return _duration; }
    QSlider *volume_slider() const { return _volume; }
    QLabel *duration_label() const { return _duration_label; }
    QLabel *volume_label() const { return _volume_label; }
    QPushButton *preview_button() const { return _preview_button; }
    QPushButton *stop_preview_button() const { return _stop_button; }
    QPushButton *create_button() const { return _create_button; }
    QPushButton *cancel_button() const { return _cancel_button; }
    BusyBar *progress_bar() const { return _progress; }
    JobStatus *job_status() const { return _job_status; }
    LogPanel *log() const { return _log; }
    // The previews still playing, the newest last.
    QList<QProcess *> previews() const;

private:
    void _on_done(const std::shared_ptr<RingtoneJob> &job, bool ok);
    void _preview_done(QProcess *process, bool not_found);
    static void _stop_process(QProcess *process);
    QLabel *_dim(const QString &text);
    void _separator(int above);

    FilePicker *_source = nullptr;
    FilePicker *_output = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_start_entry = nullptr;
    QSlider *_duration = nullptr;
    QSlider *_volume = nullptr;
    QLabel *_duration_label = nullptr;
    QLabel *_volume_label = nullptr;
    QPushButton *_preview_button = nullptr;
    QPushButton *_stop_button = nullptr;
    QPushButton *_create_button = nullptr;
    QPushButton *_cancel_button = nullptr;
    BusyBar *_progress = nullptr;
    JobStatus *_job_status = nullptr;
    LogPanel *_log = nullptr;

    bool _running = false;
    std::shared_ptr<RingtoneJob> _job;
    // Jobs whose end hasn't come yet: the current one and any still stopping after Cancel.
    QList<std::shared_ptr<RingtoneJob>> _live;
    // The preview the buttons stand for; older ones that are still stopping are kept too.
    QPointer<QProcess> _preview_proc;
    QList<QPointer<QProcess>> _previews;
};
