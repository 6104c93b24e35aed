/*
 * Turns one audio or video file into an .m4r ringtone and plays previews of the trimmed part.
 * start() checks the form and has the source's length read in the background; onSourceRead() then
 * refuses a start beyond the end or calls begin(), which hands the runner a queue of one, and
 * onJobEnded() reports the result. The m_inputs, m_folder, m_fileName and m_sourceInfo members
 * carry the run from step to step, and cancel() works during the read as well as the conversion.
 * Previews run apart from this path, in processes of their own.
 */
#include "ringtone_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/files/scan.h"
#include "core/jobs/batch_runner.h"
#include "core/jobs/child_process.h"
#include "core/jobs/progress.h"
#include "core/media/ffmpeg_job.h"
#include "core/media/ffplay.h"
#include "core/media/loudness.h"
#include "core/media/media_reader.h"
#include "core/media_types.h"
#include "core/prefs.h"
#include "ui/form_scroll.h"
#include "ui/job_status.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>

// Both lists ask for the same media kind: one filters the file picker, the other sorts dropped
// files.
const FileTypes RingtoneTab::MEDIA_TYPES = mediaFileTypes(MediaKind::RingtoneSource);
const QStringList RingtoneTab::MEDIA_EXTENSIONS = mediaExtensions(MediaKind::RingtoneSource);

// Logged only after a ringtone was saved under its .m4r name; a file left as .m4a gets a line on
// where it is instead.
static const QString INSTALL_REMINDER = QStringLiteral(
    "\n📱  To install on iPhone:\n"
    "    ✉  Email: Email this file to yourself → open on iPhone → tap to set.\n"
    "    ☁  Cloud: Upload to iCloud/Google Drive → open on iPhone.\n"
    "    🎸  GarageBand: Import into GarageBand on iPhone → Share → Ringtone.\n"
    "    🪟  Windows: iTunes → Tones → drag .m4r in → Sync.\n"
    "    🍎  Mac: Finder → device → drag .m4r in → Sync.\n"
    "    🐧  Linux: Use email or cloud method (no iTunes available).\n");

RingtoneTab::RingtoneTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : Tab(parent, prefs, colours, std::move(statusCb))
    , m_runner(new BatchRunner(this))
{
    makeForm();

    // Title, with its explanation on the same line, set a little lower.
    auto *titleRow = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("🎵  iPhone Ringtone Creator"), titleRow);
    title->setFont(uiFont(13, true));
    titleLayout->addWidget(title, 0, Qt::AlignBottom);
    QLabel *explanation = dim(
        QStringLiteral("  Converts any video or audio file to an iPhone-ready .m4r ringtone"));
    explanation->setContentsMargins(0, 4, 0, 0);
    // In a narrow window it wraps beside the title rather than being cut.
    explanation->setWordWrap(true);
    titleLayout->addWidget(explanation, 1, Qt::AlignBottom);
    addRow(titleRow, 12, 6);

    QLabel *limit = dim(QStringLiteral(
        "⚠  iPhone ringtones must be 40 seconds or under — this tool enforces that limit."));
    setColours(limit, {}, QStringLiteral("#e07b39"));
    addRow(limit, 0, 4);
    separator(4);

    m_source = new FilePicker(this, QStringLiteral("Source file:"), ChooserMode::File, MEDIA_TYPES);
    new Tooltip(m_source,
                QStringLiteral(
                    "Choose any video or audio file — the audio track will be extracted."));
    addRow(m_source, 4, 4);
    m_output = new FilePicker(this, QStringLiteral("Output folder:"), ChooserMode::Folder);
    // Only the starting value. Defaults saved later arrive through applyDefaults().
    m_output->set(m_prefs.outputFolder());
    addRow(m_output, 4, 4);

    auto *nameRow = new LabelledRow(this, QStringLiteral("Output filename:"));
    m_name = nameRow->add(new QLineEdit(QStringLiteral("my_ringtone"), nameRow));
    m_name->setMinimumWidth(charWidth(m_name, 30));
    m_name->setMaximumWidth(charWidth(m_name, 48));
    new Tooltip(m_name,
                QStringLiteral("Name for the output file — .m4r will be added automatically."));
    nameRow->gap(6);
    nameRow->place(dim(QStringLiteral(".m4r   (added automatically)")));
    addRow(nameRow, 4, 4);
    separator(8);

    addRow(dim(QStringLiteral("  Trim (optional):")), 0, 0);
    auto *startRow = new LabelledRow(this, QStringLiteral("Start time:"));
    m_startEntry = startRow->add(new QLineEdit(QStringLiteral("00:00:00"), startRow));
    m_startEntry->setMinimumWidth(charWidth(m_startEntry, 12));
    m_startEntry->setMaximumWidth(charWidth(m_startEntry, 16));
    startRow->gap(8);
    startRow->place(dim(QStringLiteral("HH:MM:SS  (e.g. 00:00:15 to start 15 s in)")));
    addRow(startRow, 4, 4);

    auto *durationRow = new LabelledRow(this, QStringLiteral("Duration:"));
    m_duration = durationRow->add(new QSlider(Qt::Horizontal, durationRow));
    // The slider itself holds the length within 1 to MAX_DURATION, the same constant that the
    // texts and validateInputs() use, so the limit is changed in one place.
    m_duration->setRange(1, MAX_DURATION);
    m_duration->setValue(30);
    m_duration->setMinimumWidth(260);
    new Tooltip(m_duration,
                QStringLiteral("Maximum %1 seconds — enforced by iPhone.").arg(MAX_DURATION));
    m_durationLabel = durationRow->place(new QLabel(durationRow));
    m_durationLabel->setFixedWidth(charWidth(m_durationLabel, 6));
    durationRow->place(dim(QStringLiteral("(max %1 s — iPhone limit)").arg(MAX_DURATION)));
    connect(m_duration, &QSlider::valueChanged, this, &RingtoneTab::updateDurLabel);
    // setValue() ran before the connection was made, so the label needs this direct call for its
    // first text.
    updateDurLabel();
    addRow(durationRow, 4, 4);
    separator(8);

    auto *volumeRow = new LabelledRow(this, QStringLiteral("Volume:"));
    m_volume = volumeRow->add(new QSlider(Qt::Horizontal, volumeRow));
    m_volume->setRange(50, 200);
    m_volume->setValue(100);
    m_volume->setMinimumWidth(200);
    m_volumeLabel = volumeRow->place(new QLabel(volumeRow));
    m_volumeLabel->setFixedWidth(charWidth(m_volumeLabel, 6));
    volumeRow->place(dim(QStringLiteral("(100% = no change)")));
    connect(m_volume, &QSlider::valueChanged, this, &RingtoneTab::updateVolLabel);
    // As with the duration, the starting value came before the connection.
    updateVolLabel();
    volumeRow->gap(16);
    m_evenVolume = volumeRow->place(
        ::evenVolumeCheck(volumeRow, QStringLiteral("\nThe volume slider then plays no part.")));
    // Evened out, the ringtone's loudness is the target's, whatever the slider says.
    connect(m_evenVolume, &QCheckBox::toggled, this, [this](bool even) {
        m_volume->setEnabled(!even);
        m_volumeLabel->setEnabled(!even);
    });
    addRow(volumeRow, 4, 4);

    // The preview belongs with the trim it plays; the job's own row holds the job's buttons and
    // its progress on one line.
    auto *previewRow = new ActionRow(this);
    m_previewButton = new QPushButton(QStringLiteral("🔊  Preview Trim"), previewRow);
    new Tooltip(m_previewButton,
                QStringLiteral(
                    "Play the trimmed section through your speakers before converting."));
    m_stopButton = new QPushButton(QStringLiteral("⛔  Stop Preview"), previewRow);
    m_stopButton->setEnabled(false);
    previewRow->addButton(m_previewButton, 0);
    previewRow->addButton(m_stopButton, 4);
    addRow(previewRow, 4, 4);
    separator(8);

    auto *buttons = new ActionRow(this);
    m_createButton = new QPushButton(QStringLiteral("🎵  Create Ringtone (.m4r)"), buttons);
    m_cancelButton = new QPushButton(QStringLiteral("⛔  Cancel"), buttons);
    m_cancelButton->setEnabled(false);
    // The callback reads m_runner, which the initialiser list has already created, so it can be
    // called from here on.
    m_jobStatus = new JobStatus(buttons, [this] { return progressText(); });
    m_progress = new BusyBar(buttons);
    m_progress->setFixedWidth(160);
    buttons->addButton(m_createButton, 0);
    buttons->addButton(m_cancelButton, 4);
    buttons->addButton(m_jobStatus->openButton(), 4);
    buttons->setStatus(m_progress, m_jobStatus->label(), 16);
    connect(m_previewButton, &QPushButton::clicked, this, &RingtoneTab::preview);
    connect(m_stopButton, &QPushButton::clicked, this, &RingtoneTab::stopPreview);
    connect(m_createButton, &QPushButton::clicked, this, &RingtoneTab::start);
    connect(m_cancelButton, &QPushButton::clicked, this, &RingtoneTab::cancel);
    // In sight under the form, which scrolls above it.
    addBelowForm(buttons, 4, 4);

    QLabel *install = dim(QStringLiteral("📱  How to install on your iPhone:"));
    install->setFont(uiFont(9, true));
    addRow(install, 4, 0);
    for (const char *line :
         {"  ✉  Easiest (any OS): Email the .m4r to yourself → open on iPhone → tap to set as "
          "ringtone.",
          "  ☁  Also easy: Upload to iCloud Drive or Google Drive → open on iPhone → iOS will "
          "offer 'Use as Ringtone'.",
          "  🎸  No computer needed: Import .m4r into GarageBand on iPhone → Share → Ringtone → "
          "sets it directly.",
          "  🪟  Windows: Connect iPhone via USB → iTunes → select device → Tones → drag "
          ".m4r "
          "in "
          "→ "
          "Sync.",
          "  🍎  Mac: Connect iPhone via USB → Finder → select device → drag .m4r into file list → "
          "Sync.",
          "  🐧  Linux: iTunes not available — use the email or cloud method above "
          "(recommended)."}) {
        // The lines are narrow literals with characters beyond ASCII, so they are decoded as UTF-8
        // explicitly.
        QLabel *step = dim(QString::fromUtf8(line));
        step->setWordWrap(true);
        addRow(step, 0, 0);
    }

    addBelowForm(dim(QStringLiteral("  Output log:")), 6, 0);
    m_log = new LogPanel(this, 7, m_colours.ENTRY, QStringLiteral("#c8c8d8"));
    addBelowForm(m_log, 0, 10, 1);
    acceptFileDrops(this, [this](const QList<QUrl> &urls) { takeDrop(urls); });
    // Connected last, when the log, the buttons and the job status that these slots write to all
    // exist.
    connect(m_runner, &BatchRunner::jobStarted, this, &RingtoneTab::onJobStarted);
    connect(m_runner, &BatchRunner::sourceFailed, this, &RingtoneTab::onSourceFailed);
    connect(m_runner, &BatchRunner::logLine, this, [this](const QString &line) {
        m_log->append(line);
    });
    connect(m_runner, &BatchRunner::jobEnded, this, &RingtoneTab::onJobEnded);
}

RingtoneTab::~RingtoneTab()
{
    // Closing the program stops every preview; the runner, a child, stops the conversion and
    // leaves no temporary file.
    for (const QPointer<QProcess> &process : std::as_const(m_previews)) {
        // A QPointer turns null when its process is deleted, so entries that outlived their
        // process are skipped.
        if (process)
            killChild(process);
    }
}

QLabel *RingtoneTab::dim(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void RingtoneTab::separator(int above)
{
    addRow(separatorRow(this, m_colours.BORDER), above, 8);
}

// Three kinds of work count: reading the source's length, converting and playing a preview. The
// read needs its own test because the runner has not been started at that point.
bool RingtoneTab::isRunning() const
{
    return m_prober || m_runner->isRunning() || !previews().isEmpty();
}

// Lists the previews that are starting or playing. The result is a separate list, so a caller can
// stop processes while looping over it even if that leads to previewDone(), which removes entries
// from m_previews.
QList<QProcess *> RingtoneTab::previews() const
{
    QList<QProcess *> playing;
    for (const QPointer<QProcess> &process : m_previews) {
        if (process && process->state() != QProcess::NotRunning)
            playing << process;
    }
    return playing;
}

// ---- the form ------------------------------------------------------------------------------

int RingtoneTab::duration() const
{
    return m_duration->value();
}

int RingtoneTab::volume() const
{
    return m_volume->value();
}

void RingtoneTab::updateDurLabel()
{
    m_durationLabel->setText(QStringLiteral("%1 s").arg(duration()));
}

void RingtoneTab::updateVolLabel()
{
    m_volumeLabel->setText(QStringLiteral("%1%").arg(volume()));
}

// Shared by start() and preview(). The first input that fails shows its box and ends the check, so
// the user sees one message at a time. The volume is not part of the result: it is read from the
// slider when the arguments are built.
std::optional<RingtoneTab::Inputs> RingtoneTab::validateInputs()
{
    const QString source = m_source->get();
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("No file"),
                   QStringLiteral("Please select a source audio or video file."));
        return std::nullopt;
    }
    // Tested as an optional and not as a number, because a start of 0 seconds, the form's own
    // default, is valid.
    const std::optional<qint64> start = ::hmsToSeconds(m_startEntry->text());
    if (!start) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Invalid start time"),
                   QStringLiteral(
                       "Start time must be in HH:MM:SS or MM:SS format.\nExample: 00:00:15"));
        return std::nullopt;
    }
    const int seconds = duration();
    // The slider cannot leave this range at present; the test keeps the limit if the slider's
    // range is ever changed.
    if (seconds < 1 || seconds > MAX_DURATION) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Invalid duration"),
                   QStringLiteral("Duration must be between 1 and %1 seconds.").arg(MAX_DURATION));
        return std::nullopt;
    }
    return Inputs{source, *start, seconds, m_evenVolume->isChecked()};
}

QString RingtoneTab::outputFolderFor(const QString &source)
{
    // An empty result means failure, and the user has been told by then, so the caller just
    // returns. The folder is created on the way, which is why this belongs to start(): a preview
    // writes no file and does without it.
    QString folder = outputFolder(OutputRule::B, m_output->get(), source);
    // A source typed as a bare file name lives in the working folder.
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QString error;
    if (!ensureFolder(folder, &error)) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Output folder"),
                   QStringLiteral("Could not create the output folder:\n%1\n\n%2")
                       .arg(folder, error));
        return {};
    }
    // Made absolute, so the run keeps to one folder even if the working folder changes later.
    return QFileInfo(folder).absoluteFilePath();
}

QStringList RingtoneTab::buildArgs(const QString &source,
                                   qint64 start,
                                   int duration,
                                   const QString &out) const
{
    // Start and length come from the caller, but the volume is the slider's at this moment. The
    // slider stays usable while the source is read, so what counts is its position when the job is
    // made, not when Create was pressed.
    return ringtoneArgs(source, start, duration, volume(), out);
}

// ---- the conversion ------------------------------------------------------------------------

void RingtoneTab::start()
{
    // A second Create while the source is read waits for that read.
    if (m_prober)
        return;
    // Everything that can be refused is checked before setRunning(true), so an early return leaves
    // the buttons and the log as they were.
    const std::optional<Inputs> inputs = validateInputs();
    if (!inputs)
        return;
    const QString folder = outputFolderFor(inputs->source);
    if (folder.isEmpty())
        return;
    // From here on the run works with these copies; editing the source, start, duration or name in
    // the form no longer affects it.
    m_inputs = *inputs;
    // If this source can't be read, a report left from the run before would otherwise reach
    // evenVolumeJob() as if it described this file.
    m_sourceInfo.reset();
    m_folder = folder;
    m_fileName = ringtoneFileName(m_name->text());
    // A start past the song's end would make an empty ringtone, so its length is read first,
    // off the UI thread (a large file on a slow drive takes a while); the tab counts as running
    // meanwhile.
    setRunning(true);
    m_jobStatus->started();
    // A non-null m_prober marks the reading stage for start(), isRunning() and cancel(), so it
    // must be cleared as soon as that stage is over.
    m_prober = new MediaProber(m_prefs.ffprobePath(), this);
    // Connected before the start, so that even a read that ends at once is noticed.
    connect(m_prober, &MediaProber::finished, this, &RingtoneTab::onSourceRead);
    m_prober->start({inputs->source});
}

void RingtoneTab::onSourceRead()
{
    // The reports are copied out before the prober is let go. deleteLater() is needed because this
    // slot runs inside the prober's own signal, where deleting it directly would pull the object
    // from under its caller.
    const QList<MediaInfo> reports = m_prober->reports();
    m_prober->deleteLater();
    m_prober = nullptr;
    if (!reports.isEmpty())
        m_sourceInfo = reports.first();
    // A length that ffprobe can't tell is left to ffmpeg, as before.
    const double length = reports.isEmpty() ? 0 : reports.first().duration;
    // In a file of 180 s a start of 180 is refused, while 179 passes and leaves one second of
    // sound, however long the slider says. A length of 0 stands for unknown and skips the test.
    if (length > 0 && double(m_inputs.start) >= length) {
        // The tab returns to idle before the box opens, so the progress display does not go on
        // behind a message that waits for the user.
        m_jobStatus->stopped();
        setRunning(false);
        // The length is cut to whole seconds for the text only, 215.7 being shown as 215 s; the
        // test above used the full value.
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Start time too late"),
                   QStringLiteral("Start time must be before the end of the file.\n"
                                  "The file is %1 long; the start time is %2.")
                       .arg(secondsToHms(qint64(length)), secondsToHms(m_inputs.start)));
        return;
    }
    begin();
}

void RingtoneTab::begin()
{
    // A queue of one. The ".m4a" that ffmpeg writes gets a fresh name of its own, so it can
    // never land on the source or on a file of the user's, and is moved over the ".m4r" name
    // in one step, so an older ringtone of that name is never gone before the new one stands.
    BatchSettings settings;
    settings.rule = OutputRule::B;
    // Both callbacks hold copies of what start() settled, so the pickers may change without moving
    // the output. The name ignores its source argument, since the user typed it.
    settings.outputFolder = [folder = m_folder] {
        return folder;
    };
    settings.outputName = [fileName = m_fileName](const QString &) {
        return fileName;
    };
    settings.tempExtension = QStringLiteral(".m4a");
    // Goes with the keptAt branch of onJobEnded(), which tells the user where a finished file lies
    // when it could not be given its .m4r name.
    settings.keepUnsaved = true;
    // Called by the runner, with the path to write to as "out". Reading m_inputs here works
    // because Create is disabled during a run and start() is the only place that changes it.
    settings.makeJob = [this](const QString &source, const QString &out) -> Job * {
        const QStringList args = buildArgs(source, m_inputs.start, m_inputs.duration, out);
        const FfmpegProgress progress(m_inputs.duration, double(m_inputs.start));
        // Builds the encoding job for a given gain, or for none. It holds copies of its values
        // because evenVolumeJob() may call it after this function has returned, when references to
        // the locals would dangle.
        const auto encodeFor = [this, args, progress, out](std::optional<double> gainDb) {
            auto *job = new FfmpegJob(m_prefs.ffmpegPath(), withGain(args, gainDb), progress);
            job->checkOutput(m_prefs.ffprobePath(), out);
            return job;
        };
        // Without evening there is nothing to measure: a single encode does the work, with the
        // slider's volume already in args.
        if (!m_inputs.evenVolume)
            return encodeFor(std::nullopt);
        // The source's report is passed as a pointer into m_sourceInfo, or as null when the read
        // gave none, so the member must not be reset while this call uses it.
        return evenVolumeJob(m_prefs.ffmpegPath(),
                             args,
                             progress,
                             m_sourceInfo ? &*m_sourceInfo : nullptr,
                             encodeFor);
    };
    m_runner->start({m_inputs.source}, settings);
}

void RingtoneTab::onJobStarted(const QString &source, const QString &output)
{
    Q_UNUSED(source)
    m_log->clear();
    // The log is cleared when the job starts and not in start(), so a run that is refused or
    // cancelled during the read leaves the earlier log in view.
    m_log->append(QStringLiteral("▶  Source : %1\n").arg(m_inputs.source));
    m_log->append(QStringLiteral("   Output : %1\n").arg(output));
    m_log->append(QStringLiteral("   Start  : %1\n").arg(secondsToHms(m_inputs.start)));
    m_log->append(QStringLiteral("   Length : %1s\n\n").arg(m_inputs.duration));
    m_statusCb(QStringLiteral("Creating ringtone: ") + baseName(output));
    // start() already did both for the reading stage; repeating them here makes the display count
    // from the job itself.
    setRunning(true);
    m_jobStatus->started();
}

void RingtoneTab::onSourceFailed(const QString &source, const QString &why)
{
    Q_UNUSED(source)
    messageBox(this,
               BoxKind::Warning,
               QStringLiteral("Output folder"),
               QStringLiteral("The ringtone was not created: %1").arg(why));
}

void RingtoneTab::onJobEnded(const JobOutcome &outcome)
{
    // The order of the tests matters. A kept file means that the encoding worked and only the move
    // to the final name failed, so it is tested before the stopped and failed cases and counted as
    // one done.
    if (outcome.ok) {
        m_log->append(withSizesLine(QStringLiteral("\n✅  Ringtone saved: %1\n").arg(outcome.output),
                                    outcome));
        m_log->append(INSTALL_REMINDER);
        m_statusCb(QStringLiteral("✅  Ringtone ready: ") + baseName(outcome.output));
        // Recorded before finished(), so that the closing message can refer to an output that is
        // already known.
        m_jobStatus->outputSaved(outcome.output);
        m_jobStatus->finished(1, 0, 0, outcome.sourceBytes, outcome.outputBytes);
    } else if (!outcome.keptAt.isEmpty()) {
        m_log->append(QStringLiteral("\n⚠  Could not rename to .m4r: %1\n").arg(outcome.saveError));
        m_log->append(QStringLiteral("    File saved as: %1\n").arg(outcome.keptAt));
        m_statusCb(QStringLiteral("Done (saved as .m4a — rename to .m4r manually)."));
        // The button then opens the folder of the kept .m4a, which is the file the user has to
        // rename.
        m_jobStatus->outputSaved(outcome.keptAt);
        m_jobStatus->finished(1, 0);
    } else if (outcome.stopped) {
        m_log->append(QStringLiteral("\n⏹  Stopped: %1\n").arg(baseName(outcome.source)));
        m_jobStatus->stopped(outcomeText(0, 0, 0, 0, 0, 1));
    } else {
        m_log->append(QStringLiteral("\n❌  Conversion failed. Check the log above for details.\n"));
        m_statusCb(QStringLiteral("❌  Ringtone conversion failed."));
        m_jobStatus->finished(0, 1);
    }
    // All four endings pass through here, so no outcome leaves the tab busy. It comes last because
    // it can also change the form through applyPendingDefaults().
    setRunning(false);
}

void RingtoneTab::cancel()
{
    // Cancel can come in two stages. During the read the runner has no job yet, so only the prober
    // is given up and the function returns before it touches the runner.
    if (m_prober) {
        // Nothing began: the log stays as it was.
        m_prober->abandon();
        // Cleared at once, because start() returns early while it is set and Create would do
        // nothing.
        m_prober = nullptr;
        m_jobStatus->stopped();
        setRunning(false);
        m_statusCb(QStringLiteral("Cancelled."));
        return;
    }
    m_runner->cancel();
    m_jobStatus->stopped();
    setRunning(false);
    m_statusCb(QStringLiteral("Cancelled."));
    // Added at the end, below what the job has logged so far, so those lines stay readable.
    m_log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

// Create and Preview are the opposite of Cancel: a run blocks new work and can itself be
// cancelled. Callers that end the reading stage clear m_prober first, so isRunning() no longer
// counts the read when this is called with false.
void RingtoneTab::setRunning(bool state)
{
    m_createButton->setEnabled(!state);
    m_previewButton->setEnabled(!state);
    m_cancelButton->setEnabled(state);
    if (state)
        m_progress->start();
    else
        m_progress->stop();
    // Done only on the way back to idle, so that a run in progress keeps the form it was started
    // with.
    if (!state)
        applyPendingDefaults();
}

void RingtoneTab::applyDefaults(const SavedDefaults &defaults)
{
    // An unset folder means no change; one that is set replaces the picker's text, even if it is
    // empty.
    if (defaults.outputFolder)
        m_output->set(*defaults.outputFolder);
}

QString RingtoneTab::progressText() const
{
    return m_runner->progressText();
}

// ---- drag and drop -------------------------------------------------------------------------

void RingtoneTab::takeDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        m_log->append(DROP_NOT_FILES);
        return;
    }
    // A drop of one folder and two songs plays out like this: the folder's name joins the refused
    // ones and is logged, the first song becomes the source, and a last line names that song as
    // the one taken.
    DroppedItems items = sortDropped(urls, MEDIA_EXTENSIONS, ScanFilter::Suffix);
    // A ringtone comes from one file, never a folder.
    for (const QString &folder : std::as_const(items.folders))
        items.refused << baseName(folder);
    if (!items.refused.isEmpty())
        m_log->append(dropRefusedLine(items.refused));
    // Checked after the refusals are logged, so a drop with nothing usable still gets an answer
    // and the current source stays.
    if (items.files.isEmpty())
        return;
    m_source->set(items.files.first());
    if (items.files.size() > 1)
        m_log->append(ONE_FILE_LINE.arg(baseName(items.files.first())));
}

// ---- the preview ---------------------------------------------------------------------------

void RingtoneTab::preview()
{
    const std::optional<Inputs> inputs = validateInputs();
    if (!inputs)
        return;
    // The form is checked before anything is stopped: if it is refused above, a preview that is
    // still playing goes on.
    const QStringList args = previewArgs(inputs->source, inputs->start, inputs->duration, volume());

    // One preview at a time: a new one stops the one still playing.
    for (QProcess *playing : previews())
        stopChild(playing);

    m_log->clear();
    m_log->append(QStringLiteral("🔊  Previewing: %1\n").arg(baseName(inputs->source)));
    m_log->append(QStringLiteral("    Start: %1  |  Duration: %2s\n\n")
                      .arg(secondsToHms(inputs->start))
                      .arg(inputs->duration));
    m_statusCb(QStringLiteral("Previewing audio…"));
    m_previewButton->setEnabled(false);
    m_stopButton->setEnabled(true);

    auto *process = new QProcess(this);
    // The process is recorded twice: m_previewProc is the newest one, which the buttons speak for,
    // and m_previews holds all that have not ended. Both are set before the launch because the
    // callback below leads to previewDone(), which compares against them.
    m_previewProc = process;
    m_previews.append(process);
    startFfplay(process,
                this,
                m_prefs.ffmpegPath(),
                args,
                [this, process](bool notFound, const QString &soundFailure) {
                    // The process is passed along because a stopped preview can end after a newer
                    // one has started, and previewDone() has to tell them apart.
                    previewDone(process, notFound, soundFailure);
                });
}

void RingtoneTab::previewDone(QProcess *process, bool notFound, const QString &soundFailure)
{
    // Removed and released before the early return, so that a replaced preview is cleaned up as
    // well. deleteLater() lets the process finish any signal it is still in the middle of.
    m_previews.removeAll(process);
    process->deleteLater();
    // A preview replaced by a newer one ends quietly.
    if (process != m_previewProc)
        return;
    m_previewProc = nullptr;
    if (notFound)
        messageBox(this,
                   BoxKind::Error,
                   QStringLiteral("ffplay not found"),
                   QStringLiteral("ffplay is required for preview.\nInstall ffmpeg (which includes "
                                  "ffplay) or set the path in Settings."));
    // The buttons are reset for every way the newest preview can end, a missing ffplay included,
    // so another try is possible at once.
    m_previewButton->setEnabled(true);
    m_stopButton->setEnabled(false);
    // An empty text means that no sound failure was reported. Otherwise the return keeps "Preview
    // finished." from replacing the failure message.
    if (!soundFailure.isEmpty()) {
        m_statusCb(QStringLiteral("❌  Preview failed: no sound device could be opened."));
        m_log->append(QStringLiteral("❌  Preview failed: no sound device could be opened (%1)\n")
                          .arg(soundFailure));
        return;
    }
    m_statusCb(QStringLiteral("Preview finished."));
    m_log->append(QStringLiteral("✅  Preview ended.\n"));
}

void RingtoneTab::stopPreview()
{
    // Stops every process still alive, including a replaced one that is slow to end. Removing and
    // deleting them is left to previewDone(), which runs as each one ends.
    for (QProcess *playing : previews())
        stopChild(playing);
    m_stopButton->setEnabled(false);
    m_previewButton->setEnabled(true);
    m_statusCb(QStringLiteral("Preview stopped."));
}
