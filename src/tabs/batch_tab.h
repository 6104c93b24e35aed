#pragma once

#include "core/paths.h"
#include "core/progress.h"
#include "core/widgets.h"
#include "tab.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>

class FFmpegRunner;
class JobStatus;
class PhotoPostBox;
struct PhotoOptions;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

enum class SourceMode { Single, Multi, Batch };

// The texts in which the batch tabs differ; the defaults are those of the tabs without a
// multi-file mode. %1 is the source's file name; in `started`, %2 is the output (its path, or
// its file name with `started_output_name`).
struct BatchTexts
{
    QString no_files;           // multi mode, nothing chosen
    bool check_missing = false; // multi mode refuses chosen files that have gone since
    QString no_folder;
    QString started = QStringLiteral("\n▶  %1  →  %2\n");
    bool started_output_name = false;
    QString status;
    QString done = QStringLiteral("\n✅  %1\n");
    QString failed = QStringLiteral("\n❌  %1\n");
    QString complete; // status at the end of a batch
    bool cancel_line = false;
};

// One source's job. Its end is matched to the job itself, not to whatever the tab runs by then,
// so a report that arrives late never touches a newer batch.
struct BatchJob
{
    quint64 batch = 0;
    QString src;
    PendingOutput output; // the output (as the log names it), and where the tool writes first
    FFmpegRunner *runner = nullptr;
    bool ended = false;
    bool photo = false;
    QElapsedTimer clock;
    FfmpegProgress progress; // ffmpeg jobs: read from the tool's output lines
};
using BatchJobPtr = std::shared_ptr<BatchJob>;

// The batch job lifecycle, written once: source modes and rows, Start's checks, the queue, one
// job per source with its started and result lines, Cancel, output folders and rename
// numbering. A tab builds its form from the pieces below in its own order and supplies its
// name pattern, its folder-scan rule and its job.
class BatchTab : public Tab
{
    Q_OBJECT
public:
    // The video file-type list and folder-scan endings, shared by Compress and DaVinci Safe.
    static inline const FileTypes VIDEO_TYPES = {
        {QStringLiteral("Video files"),
         QStringLiteral("*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.mpg *.mpeg *.wmv")},
        {QStringLiteral("All files"), QStringLiteral("*.*")},
    };
    static inline const QStringList VIDEO_EXTENSIONS = {
        QStringLiteral(".mov"),
        QStringLiteral(".mp4"),
        QStringLiteral(".mkv"),
        QStringLiteral(".avi"),
        QStringLiteral(".m4v"),
        QStringLiteral(".mts"),
        QStringLiteral(".mpg"),
        QStringLiteral(".mpeg"),
        QStringLiteral(".wmv"),
    };

    BatchTab(QWidget *parent,
             Prefs &prefs,
             const Colours &colours,
             StatusCb status_cb,
             OutputRule rule,
             BatchTexts texts);
    ~BatchTab() override;

    bool is_running() const override { return _running; }

    SourceMode source_mode() const;
    QRadioButton *mode_button(SourceMode mode) const { return _mode_buttons.value(mode); }
    FilePicker *file_picker() const { return _file_picker; }
    FilePicker *folder_picker() const { return _folder_picker; }
    FilePicker *output_picker() const { return _output_picker; }
    QWidget *multi_row() const { return _multi_row; }
    QLabel *selection_label() const { return _selection_label; }
    QPushButton *multi_browse_button() const { return _multi_button; }
    QLabel *resolved_label() const { return _resolved_label; }
    QCheckBox *rename_check() const { return _rename_check; }
    QWidget *rename_fields() const { return _rename_fields; }
    QLineEdit *base_entry() const { return _base_entry; }
    QLineEdit *start_number_entry() const { return _start_entry; }
    QPushButton *start_button() const { return _start_button; }
    QPushButton *cancel_button() const { return _cancel_button; }
    BusyBar *progress_bar() const { return _progress; }
    JobStatus *job_status() const { return _job_status; }
    LogPanel *log() const { return _log; }
    const QStringList &queue() const { return _queue; }
    const QStringList &selected_files() const { return _selected_files; }

    void _toggle_mode();
    void _browse_multi();
    void _start();
    void _process_next();
    void _cancel();
    void _set_running(bool state);
    void _toggle_rename();
    // The text beside the progress bar: the file's number in the batch, and its share done and
    // time left where they are known.
    QString _progress_text() const;
    // Fills the source rows and mode from dropped files or a folder.
    void _take_drop(const QList<QUrl> &urls);
    // How many of these files, and of the files in these folders, the tab takes as it is set.
    qsizetype usable_count(const QList<QUrl> &urls) const;

protected:
    // Dropped files of the tab's types may first change what the tab takes (Convert's type).
    virtual void _before_drop(const QList<QUrl> &) {}

    // ---- what each tab supplies
    // Checks made before the mode's own (a library the job needs); false stops Start.
    virtual bool _precheck() { return true; }
    virtual QStringList _scan_extensions() const = 0;
    virtual ScanFilter _scan_filter() const = 0;
    virtual QString _nothing_found_text() const = 0;
    // Values fixed for the whole batch, taken once the checks have passed.
    virtual void _capture_batch() {}
    // The output's file name by the tab's own pattern.
    virtual QString _output_name(const QString &src) const = 0;
    // The extension, with its dot, that rename numbering puts after the number.
    virtual QString _rename_extension() const { return {}; }
    // The tool's argument list for one ffmpeg job; both paths are absolute.
    virtual QStringList _job_args(const QString &, const QString &) const { return {}; }
    // Starts the job; it ends by calling _on_done. The default runs ffmpeg with _job_args.
    virtual void _run_job(const BatchJobPtr &job);
    // Cancel's effect on the job under way.
    virtual void _stop_job(const BatchJobPtr &job);

    void _on_done(const BatchJobPtr &job, bool ok);
    // Converts the job's source on a thread of its own; the error line and the end come back
    // to this tab.
    void _run_photo_job(const BatchJobPtr &job, const PhotoOptions &opts);

    // ---- pieces of the form, added top to bottom in the order of the calls
    void _add_mode_row(const QList<QPair<SourceMode, QString>> &modes, int top, int bottom);
    void _add_source_rows(const FileTypes &types, const QString &multi_title, int margin);
    void _add_output_row(int margin, bool resolved_label);
    void _add_rename_rows(const QString &example);
    void _add_separator(int margin);
    void _add_button_row(const QString &start_text, int bar_length, int margin);
    void _add_log(int lines);

    QVBoxLayout *_form;
    OutputRule _rule;
    BatchTexts _texts;

private:
    // The output path of one source; empty (with the reason logged) when it can't be written.
    // *wanted gets the name that another source of the batch took first, if any.
    QString _resolve_output(const QString &in_path, QString *wanted);
    void _fail_source(const QString &src, const QString &why);
    // Appends a job's output lines to the log while its batch is the current one.
    std::function<void(const QString &)> _job_log(const BatchJobPtr &job);
    void _complete();

    QMap<SourceMode, QRadioButton *> _mode_buttons;
    QButtonGroup *_mode_group = nullptr;
    FilePicker *_file_picker = nullptr;
    FilePicker *_folder_picker = nullptr;
    FilePicker *_output_picker = nullptr;
    QWidget *_multi_row = nullptr;
    QLabel *_selection_label = nullptr;
    QPushButton *_multi_button = nullptr;
    QString _multi_title;
    FileTypes _source_types;
    QLabel *_resolved_label = nullptr;
    QCheckBox *_rename_check = nullptr;
    QWidget *_rename_fields = nullptr;
    QLineEdit *_base_entry = nullptr;
    QLineEdit *_start_entry = nullptr;
    QPushButton *_start_button = nullptr;
    QPushButton *_cancel_button = nullptr;
    BusyBar *_progress = nullptr;
    JobStatus *_job_status = nullptr;
    LogPanel *_log = nullptr;

    QStringList _selected_files;
    QStringList _queue;
    qint64 _rename_counter = 0;
    bool _running = false;
    bool _cancelled = false;
    // The batch's size; how its files ended.
    int _batch_files = 0;
    int _done_count = 0;
    int _failed_count = 0;
    // Time spent on the photos finished so far, for the batch's estimate.
    double _photo_seconds = 0;
    int _photos_finished = 0;
    // Each Start begins a new batch; a job's end counts only within its own batch.
    quint64 _batch = 0;
    BatchJobPtr _current;
    // Jobs whose end hasn't come yet, the current one and any that are still stopping.
    QList<BatchJobPtr> _live;
    // The batch's sources, as files, and the outputs it has claimed so far.
    QSet<FileId> _source_ids;
    QSet<QString> _claimed;
    std::shared_ptr<PhotoPostBox> _photo_box;
};
