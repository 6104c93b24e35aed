#pragma once

#include "core/files/file_system.h"
#include "core/files/output_folder.h"
#include "core/files/scan.h"
#include "core/media/ffmpeg_job.h"
#include "core/media/loudness.h"
#include "core/media/media_reader.h"
#include "core/media_types.h"
#include "tab.h"
#include "ui/join_list.h"
#include "ui/trim_window.h"
#include "ui/widgets.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

template<typename T>
class QFutureWatcher;

class BatchRunner;
struct SourceCheck;
class Job;
class JobStatus;
struct JobOutcome;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class QTimer;
class QVBoxLayout;

enum class SourceMode { Single, Multi, Batch };

// The texts in which the batch tabs differ; the defaults are those of the tabs without a
// multi-file mode. %1 is the source's file name; in `started`, %2 is the output (its path, or
// its file name with `startedOutputName`).
struct BatchTexts
{
    QString noFiles;           // multi mode, nothing chosen
    bool checkMissing = false; // multi mode refuses chosen files that have gone since
    QString noFolder;
    QString started = QStringLiteral("\n▶  %1  →  %2\n");
    bool startedOutputName = false;
    QString status;
    QString done = QStringLiteral("\n✅  %1\n");
    QString failed = QStringLiteral("\n❌  %1\n");
    QString stopped = QStringLiteral("\n⏹  Stopped: %1\n"); // a job Cancel ended
    QString complete; // status at the end of a batch
    bool cancelLine = false;
};

// The batch job lifecycle, written once: source modes and rows, Start's checks, the queue, one
// job per source with its started and result lines, Cancel, output folders and rename
// numbering. A tab builds its form from the pieces below in its own order and supplies its
// name pattern, its folder-scan rule and its job.
class BatchTab : public Tab
{
    Q_OBJECT
public:
    // The video file-type list and folder-scan endings, shared by Compress and DaVinci Safe.
    static inline const FileTypes VIDEO_TYPES = mediaFileTypes(MediaKind::Video);
    static inline const QStringList VIDEO_EXTENSIONS = mediaExtensions(MediaKind::Video);

    BatchTab(QWidget *parent,
             Prefs &prefs,
             const Colours &colours,
             StatusCb statusCb,
             OutputRule rule,
             BatchTexts texts);
    ~BatchTab() override;

    bool isRunning() const override;
    // The canonical text of the form's values that shape this tab's outputs, as its jobs would
    // take them now ("name=value" lines); not where the outputs go nor how they are named. An
    // output recorded as made with another counts as not done.
    virtual QString recipe() const = 0;
    // Start is reading the sources before the batch begins (or, for a batch that starts as
    // soon as its first source is read, while it runs).
    bool isReadingSources() const { return m_prober; }

    SourceMode sourceMode() const;
    QRadioButton *modeButton(SourceMode mode) const { return m_modeButtons.value(mode); }
    FilePicker *filePicker() const { return m_filePicker; }
    FilePicker *folderPicker() const { return m_folderPicker; }
    FilePicker *outputPicker() const { return m_outputPicker; }
    QWidget *multiRow() const { return m_multiRow; }
    QLabel *selectionLabel() const { return m_selectionLabel; }
    QPushButton *multiBrowseButton() const { return m_multiButton; }
    QLabel *resolvedLabel() const { return m_resolvedLabel; }
    // Batch mode's choices: walk the folder's tree, and leave out what an earlier run did.
    QWidget *folderOptionsRow() const { return m_folderOptions; }
    QCheckBox *subfoldersCheck() const { return m_subfoldersCheck; }
    QCheckBox *skipDoneCheck() const { return m_skipDoneCheck; }
    QCheckBox *renameCheck() const { return m_renameCheck; }
    QCheckBox *evenVolumeCheck() const { return m_evenVolumeCheck; }
    QWidget *renameFields() const { return m_renameFields; }
    QLineEdit *baseEntry() const { return m_baseEntry; }
    QLineEdit *startNumberEntry() const { return m_startEntry; }
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    BusyBar *progressBar() const { return m_progress; }
    JobStatus *jobStatus() const { return m_jobStatus; }
    LogPanel *log() const { return m_log; }
    const QStringList &queue() const;
    BatchRunner *runner() const { return m_runner; }
    const QStringList &selectedFiles() const { return m_selectedFiles; }
    // The single file's trim: the row, the part chosen to keep (nothing for the whole file),
    // and the window in which it is being chosen, while it is open.
    TrimRow *trimRow() const { return m_trimRow; }
    const std::optional<TrimChoice> &trim() const { return m_trim; }
    TrimDialog *trimDialog() const { return m_trimDialog; }
    // Reads the chosen file and opens the trim window on it (a box says why a file can't be).
    void chooseTrim();
    // "Join into one file", on the modes of several files, and the order the files are joined
    // in; whether that list is being filled.
    QCheckBox *joinCheck() const { return m_joinCheck; }
    JoinList *joinList() const { return m_joinList; }
    bool isFillingJoinList() const { return m_joinListing || m_joinReader; }

    void toggleMode();
    void browseMulti();
    void start();
    void cancel();
    void setRunning(bool state);
    void toggleRename();
    // The output's file name for a source by the tab's own pattern, as the form stands, fitted
    // to what the file system takes.
    QString outputName(const QString &src) const { return fittedNamer()(src); }
    // The text beside the progress bar: the file's number in the batch, and its share done and
    // time left where they are known.
    QString progressText() const;
    // The counts beside the bar after a cancel.
    QString stoppedOutcome() const;
    // Fills the source rows and mode from dropped files or a folder.
    void takeDrop(const QList<QUrl> &urls);
    // How many of these files, and of the files in these folders, the tab takes as it is set.
    qsizetype usableCount(const QList<QUrl> &urls) const;

protected:
    // Dropped files of the tab's types may first change what the tab takes (Convert's type).
    virtual void beforeDrop(const QList<QUrl> &) {}

    // ---- what each tab supplies
    // Checks made before the mode's own (a library the job needs); false stops Start.
    virtual bool precheck() { return true; }
    virtual QStringList scanExtensions() const = 0;
    virtual ScanFilter scanFilter() const = 0;
    virtual QString nothingFoundText() const = 0;
    // Values fixed for the whole batch, taken once the checks have passed.
    virtual void captureBatch() {}
    // The tab's own name pattern as the form stands: the output's file name for a source. It
    // holds copies of what it needs, so a look at the sources off the UI thread may use it.
    using OutputNamer = std::function<QString(const QString &src)>;
    virtual OutputNamer outputNamer() const = 0;
    // The pattern's names shortened where the file system can't hold them, as the runner will.
    OutputNamer fittedNamer() const;
    // The extension, with its dot, that rename numbering puts after the number.
    virtual QString renameExtension() const { return {}; }
    // The tool's argument list for one ffmpeg job; both paths are absolute.
    virtual QStringList jobArgs(const QString &, const QString &) const { return {}; }
    // The job for one source, writing into `out`. The default runs ffmpeg with jobArgs.
    virtual Job *makeJob(const QString &source, const QString &out);
    // How many of the batch's jobs run at once (captured at Start).
    virtual int parallelJobs() const { return 1; }
    // Whether the sources are read (asked after captureBatch). The reports serve jobArgs, the
    // whole batch's time left and the check that the outputs fit on the disk.
    virtual bool readsSources() const { return false; }
    // Whether every source must be read before the first job starts: the outputs' sizes
    // (outputBytes) or refuseSources depend on them. Else each job starts as soon as its own
    // source is read, while the rest are read.
    virtual bool readsAllFirst() const { return false; }
    // The size of a source's output, where a cheap estimate exists.
    virtual std::optional<qint64> outputBytes(const MediaInfo &) const { return std::nullopt; }
    // Why the batch can't begin, told from the reports read at Start on these sources: a box's
    // title and text. Asked before the check that the outputs fit on the disk.
    struct Refusal
    {
        QString title;
        QString text;
    };
    virtual std::optional<Refusal> refuseSources(const QStringList &) const { return std::nullopt; }
    // The report read at Start on a source of the running batch; nullptr when there is none.
    const MediaInfo *sourceReport(const QString &source) const;
    // A line for the log below a source's start line, about how its job will treat it; empty
    // for none.
    virtual QString sourceNote(const QString &) const { return {}; }
    // The tab enters (true) or leaves its running state.
    virtual void runningChanged(bool) {}
    // The output folder; a tab with more defaults adds its own and calls this.
    void applyDefaults(const SavedDefaults &defaults) override;
    // Whether the single file may be trimmed, and several files joined, as the tab stands (not
    // Convert's photos).
    virtual bool editsMedia() const { return true; }
    // Whether a join keeps only the sound (the Audio tab).
    virtual bool joinsSoundOnly() const { return false; }
    // Whether the tab can copy the streams (Convert), so that the trim window finds the key
    // frame a copy starts at; and whether it copies them as it stands.
    virtual bool mayCopyStreams() const { return false; }
    virtual bool copiesStreams() const { return false; }
    // The trim row shown where the tab takes a trim (single-file mode only), and the join's rows
    // where it takes a join (the modes of several files).
    void showEditRows();
    // The argument list reading only the running batch's trim of its source, if it has one.
    QStringList trimmed(const QStringList &args) const;
    // How long a source's output lasts: its trim's length, or the whole source's.
    double outputLength(const MediaInfo &info) const;
    // How an ffmpeg job of the running batch reads its progress: over its trim, if any, or the
    // whole of its join.
    FfmpegProgress jobProgress() const;
    // The running batch's join, if it joins its sources into one.
    const JoinPlan *batchJoin() const { return m_batchJoin ? &*m_batchJoin : nullptr; }
    // A finished argument list (the gain in it) of the running batch made to read all the
    // join's clips, if it joins them.
    QStringList joined(const QStringList &args) const;
    // What the join's output must last, if the batch joins.
    std::optional<JoinedLength> joinedLength() const;

    // The chosen source file, or folder; nothing, after a box that says so, when there is none.
    std::optional<QString> chosenFile();
    std::optional<QString> chosenFolder();
    // The output folder that the form gives for a folder of sources (its top, for a tree), or
    // nothing when outputs go beside their sources.
    QString outputTopFor(const QString &folder) const;

    // The video tabs' "Remove location" box, unticked.
    static QCheckBox *makeRemoveLocationCheck(QWidget *parent);
    // The tab's "Even out volume" box, unticked, for the tab to place; Start takes its state
    // while it is enabled. `tipMore` ends its tooltip.
    QCheckBox *makeEvenVolumeCheck(QWidget *parent, const QString &tipMore = {});
    // ffmpeg run with `args` into `out`, its sound made `gainDb` louder, and its output checked.
    Job *ffmpegJob(const QStringList &args, const QString &out, std::optional<double> gainDb = {});
    // Whether the running batch evens out its sound.
    bool evensVolume() const { return m_batchEvenVolume; }
    // The job that `encodeFor` makes, with the sound of `args` (the plain encode's argument
    // list) measured first and the gain handed to it when the batch evens out its sound.
    Job *withEvenVolume(const QString &source,
                        const QStringList &args,
                        const EvenVolumeJob::EncodeFor &encodeFor);

    // ---- pieces of the form, added top to bottom in the order of the calls
    void addModeRow(const QList<QPair<SourceMode, QString>> &modes, int top, int bottom);
    void addSourceRows(const FileTypes &types, const QString &multiTitle, int margin);
    void addOutputRow(int margin, bool resolvedLabel);
    void addRenameRows(const QString &example);
    void addTrimRow(int margin);
    void addJoinRows(int margin);
    void addSeparator(int margin);
    void addButtonRow(const QString &startText, int barLength, int margin);
    void addLog(int lines);

    QVBoxLayout *m_form;
    OutputRule m_rule;
    BatchTexts m_texts;

private:
    // Takes the batch's fixed values from the form, the tab's own among them.
    void captureForm();
    // The tab's recipe with what the batch adds to every job: even volume, a part kept, a join.
    QString batchRecipe() const;
    // Runs the look at the sources (a folder's listing, chosen files still there, every
    // source's identity) off the UI thread, then begins the batch with what it found.
    void checkThenBegin(std::function<SourceCheck()> check);
    void onChecked();
    // Lines for the log at the batch's start: what the look at the sources left out, and why.
    QStringList startNotes(const SourceCheck &check) const;
    // Reads the sources (those of them to be skipped left out) and begins the batch: at once,
    // each job waiting for its source's report, or once all are read and the outputs fit on
    // the disk (readsAllFirst).
    void readThenBegin(const QStringList &sources,
                       std::optional<QSet<FileId>> sourceIds,
                       const QStringList &toRead);
    void onRead(const QStringList &sources,
                const std::optional<QSet<FileId>> &sourceIds,
                const QStringList &read,
                const QList<MediaInfo> &reports);
    void setTrim(const std::optional<TrimChoice> &choice, const QString &source = {});
    // Whether the batch's trim still fits its source as read at Start; when the file has
    // changed since the part was chosen and it doesn't, the trim goes back to the whole file,
    // with a line in the log, and the batch doesn't begin.
    bool trimStillFits(const MediaInfo &info);
    // Where the running batch's trimmed output starts in its source.
    double keptFrom() const;
    // Whether the form asks for a join.
    bool joinWanted() const;
    // Fills the join's list with the sources as the form stands, in the order recorded, once
    // they are listed and read off the UI thread; a change meanwhile starts it afresh.
    void fillJoinList();
    // A file found for the join's list, as it was when listed.
    struct ListedFile
    {
        QString path;
        QDateTime modified;
        qint64 size = 0;
    };
    void showJoinClips(const QList<ListedFile> &files);
    // Takes the reports that filling the list read for the sources still as they were then,
    // and gives the sources left to read.
    QStringList takeListedReports(const QStringList &sources);
    // Plans the join of the sources read at Start, in the list's order where it holds them;
    // false, after a box that says why, when they can't be joined.
    bool planBatchJoin(const QStringList &read);
    // How the log names the sources of the running batch's join: "a.mp4 and 11 more".
    QString joinedSourcesText() const;
    // Enters the running state and hands the sources to the runner; with `lengthsToCome`, the
    // reports of those not read yet come while it runs.
    void begin(const QStringList &sources,
               std::optional<QSet<FileId>> sourceIds,
               bool lengthsToCome = false);
    // The output's name for a source: the tab's pattern, or the rename numbering.
    QString nameFor(const QString &source);
    bool isRenaming() const;
    // The rename numbering's base name: the entry's text, or "output".
    QString renameBase() const;
    void onJobStarted(const QString &source, const QString &output, const QString &wanted);
    void onSourceFailed(const QString &source, const QString &why);
    void onSourceSkipped(const QString &source, const QString &output);
    void onJobEnded(const JobOutcome &outcome);
    void complete();

    QMap<SourceMode, QRadioButton *> m_modeButtons;
    QButtonGroup *m_modeGroup = nullptr;
    FilePicker *m_filePicker = nullptr;
    FilePicker *m_folderPicker = nullptr;
    FilePicker *m_outputPicker = nullptr;
    QWidget *m_multiRow = nullptr;
    QLabel *m_selectionLabel = nullptr;
    QPushButton *m_multiButton = nullptr;
    QString m_multiTitle;
    FileTypes m_sourceTypes;
    QLabel *m_resolvedLabel = nullptr;
    QWidget *m_folderOptions = nullptr;
    QCheckBox *m_subfoldersCheck = nullptr;
    QCheckBox *m_skipDoneCheck = nullptr;
    QCheckBox *m_renameCheck = nullptr;
    QCheckBox *m_evenVolumeCheck = nullptr;
    bool m_batchEvenVolume = false;
    QWidget *m_renameFields = nullptr;
    QLineEdit *m_baseEntry = nullptr;
    QLineEdit *m_startEntry = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    BusyBar *m_progress = nullptr;
    JobStatus *m_jobStatus = nullptr;
    LogPanel *m_log = nullptr;

    QStringList m_selectedFiles;
    qint64 m_renameCounter = 0;
    BatchRunner *m_runner;
    // The look at the sources under way, if any; the tab counts as running meanwhile. Setting
    // the flag ends a walk through a folder tree early.
    QFutureWatcher<SourceCheck> *m_check = nullptr;
    std::shared_ptr<std::atomic_bool> m_stopCheck;
    // What the batch being started takes from Start's look: the top of its tree of sources
    // (outputs repeat its folders), whether done sources are skipped, and lines for the log.
    QString m_batchRoot;
    bool m_batchSkipsDone = false;
    // The sources whose outputs Start found done, left unread.
    QSet<QString> m_batchDone;
    QStringList m_startNotes;
    // The sources being read, if any; the tab counts as running meanwhile.
    MediaProber *m_prober = nullptr;
    QHash<QString, MediaInfo> m_reports;
    // Reads the outputs as they are finished; its children stay for the batch.
    MediaReader *m_outputReader = nullptr;
    // The trim, the file it was chosen on and that file as it was then; the running batch's.
    TrimRow *m_trimRow = nullptr;
    std::optional<TrimChoice> m_trim;
    QString m_trimSource;
    qint64 m_trimSize = -1;
    QDateTime m_trimModified;
    std::optional<TrimChoice> m_batchTrim;
    MediaProber *m_trimReader = nullptr;
    QPointer<TrimDialog> m_trimDialog;
    // The join: its rows, the filling of its list under way (a change of the sources starts a
    // new one after a pause), and the running batch's plan, whose lists live in its folder.
    QCheckBox *m_joinCheck = nullptr;
    JoinList *m_joinList = nullptr;
    QTimer *m_joinRefill = nullptr;
    int m_joinGeneration = 0;
    QFutureWatcher<QList<ListedFile>> *m_joinListing = nullptr;
    // What filling the list read, by path, with the file as it was then: Start reads again
    // only what has changed since.
    QHash<QString, QPair<ListedFile, MediaInfo>> m_listedReports;
    std::shared_ptr<std::atomic_bool> m_stopJoinListing;
    MediaProber *m_joinReader = nullptr;
    bool m_batchJoins = false;
    std::optional<JoinPlan> m_batchJoin;
    std::unique_ptr<QTemporaryDir> m_joinFolder;
};
