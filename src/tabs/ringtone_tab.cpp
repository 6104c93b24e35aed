#include "ringtone_tab.h"

#include "core/ffmpeg_runner.h"
#include "core/media_types.h"
#include "core/prefs.h"
#include "ui/job_status.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

const FileTypes RingtoneTab::MEDIA_TYPES = mediaFileTypes(MediaKind::RingtoneSource);
const QStringList RingtoneTab::MEDIA_EXTENSIONS = mediaExtensions(MediaKind::RingtoneSource);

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
{
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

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
    titleLayout->addWidget(explanation, 0, Qt::AlignBottom);
    titleLayout->addStretch(1);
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
    m_output->set(m_prefs.outputFolder());
    addRow(m_output, 4, 4);

    auto *nameRow = new LabelledRow(this, QStringLiteral("Output filename:"));
    m_name = nameRow->add(new QLineEdit(QStringLiteral("my_ringtone"), nameRow));
    m_name->setMinimumWidth(charWidth(m_name, 30));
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
    startRow->gap(8);
    startRow->place(dim(QStringLiteral("HH:MM:SS  (e.g. 00:00:15 to start 15 s in)")));
    addRow(startRow, 4, 4);

    auto *durationRow = new LabelledRow(this, QStringLiteral("Duration:"));
    m_duration = durationRow->add(new QSlider(Qt::Horizontal, durationRow));
    m_duration->setRange(1, MAX_DURATION);
    m_duration->setValue(30);
    m_duration->setMinimumWidth(260);
    new Tooltip(m_duration,
                QStringLiteral("Maximum %1 seconds — enforced by iPhone.").arg(MAX_DURATION));
    m_durationLabel = durationRow->place(new QLabel(durationRow));
    m_durationLabel->setFixedWidth(charWidth(m_durationLabel, 6));
    durationRow->place(dim(QStringLiteral("(max %1 s — iPhone limit)").arg(MAX_DURATION)));
    connect(m_duration, &QSlider::valueChanged, this, &RingtoneTab::updateDurLabel);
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
    updateVolLabel();
    addRow(volumeRow, 4, 4);
    separator(8);

    auto *buttons = new QWidget(this);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(4);
    m_previewButton = new QPushButton(QStringLiteral("🔊  Preview Trim"), buttons);
    new Tooltip(m_previewButton,
                QStringLiteral(
                    "Play the trimmed section through your speakers before converting."));
    m_stopButton = new QPushButton(QStringLiteral("⛔  Stop Preview"), buttons);
    m_stopButton->setEnabled(false);
    m_createButton = new QPushButton(QStringLiteral("🎵  Create Ringtone (.m4r)"), buttons);
    m_cancelButton = new QPushButton(QStringLiteral("⛔  Cancel"), buttons);
    m_cancelButton->setEnabled(false);
    m_jobStatus = new JobStatus(buttons, [this] { return progressText(); });
    m_progress = new BusyBar(buttons);
    m_progress->setFixedWidth(160);
    buttonLayout->addWidget(m_previewButton);
    buttonLayout->addWidget(m_stopButton);
    buttonLayout->addSpacing(16);
    buttonLayout->addWidget(m_createButton);
    buttonLayout->addWidget(m_cancelButton);
    buttonLayout->addWidget(m_jobStatus->openButton());
    buttonLayout->addSpacing(16);
    buttonLayout->addWidget(m_progress);
    buttonLayout->addSpacing(10);
    buttonLayout->addWidget(m_jobStatus->label());
    buttonLayout->addStretch(1);
    connect(m_previewButton, &QPushButton::clicked, this, &RingtoneTab::preview);
    connect(m_stopButton, &QPushButton::clicked, this, &RingtoneTab::stopPreview);
    connect(m_createButton, &QPushButton::clicked, this, &RingtoneTab::start);
    connect(m_cancelButton, &QPushButton::clicked, this, &RingtoneTab::cancel);
    addRow(buttons, 4, 4);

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
          "(recommended)."})
        addRow(dim(QString::fromUtf8(line)), 0, 0);

    addRow(dim(QStringLiteral("  Output log:")), 6, 0);
    m_log = new LogPanel(this, 7, m_colours.ENTRY, QStringLiteral("#c8c8d8"));
    addRow(m_log, 0, 10);
    form->setStretchFactor(m_log, 1);
    acceptFileDrops(this, [this](const QList<QUrl> &urls) { takeDrop(urls); });
}

RingtoneTab::~RingtoneTab()
{
    // Closing the program stops the conversion and every preview, and leaves no temporary file.
    for (const auto &job : std::as_const(m_live)) {
        delete job->runner;
        job->runner = nullptr;
        job->output.discard();
    }
    for (const QPointer<QProcess> &process : std::as_const(m_previews)) {
        if (!process)
            continue;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(FFmpegRunner::KILL_GRACE_MS);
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

bool RingtoneTab::isRunning() const
{
    return m_running || !previews().isEmpty();
}

QList<QProcess *> RingtoneTab::previews() const
{
    QList<QProcess *> playing;
    for (const QPointer<QProcess> &process : m_previews) {
        if (process && process->state() != QProcess::NotRunning)
            playing << process;
    }
    return playing;
}

// ---- rules ---------------------------------------------------------------------------------

QString RingtoneTab::secondsToHms(qint64 seconds)
{
    // Hours round down, so a negative start keeps minutes and seconds non-negative.
    const qint64 hours = seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
    const qint64 rest = seconds - 3600 * hours;
    const QString h = QString::number(hours);
    return QStringLiteral("%1:%2:%3")
        .arg(h.size() < 2 ? QStringLiteral("0") + h : h)
        .arg(rest / 60, 2, 10, QLatin1Char('0'))
        .arg(rest % 60, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> RingtoneTab::hmsToSeconds(const QString &text)
{
    static const QRegularExpression FIELD(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList fields = text.trimmed().split(u':');
    if (fields.size() > 3)
        return std::nullopt;
    qint64 total = 0;
    for (const QString &field : fields) {
        const QString value = field.trimmed();
        if (!FIELD.match(value).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        total = total * 60 + number;
    }
    return total;
}

QString RingtoneTab::outputName(const QString &nameText)
{
    QString base = nameText.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("ringtone");
    if (base.endsWith(QStringLiteral(".m4r")))
        base.chop(4);
    if (base.endsWith(QStringLiteral(".m4a")))
        base.chop(4);
    return base + QStringLiteral(".m4r");
}

QString RingtoneTab::ffplayFor(const QString &ffmpegPath)
{
    if (ffmpegPath == u"ffmpeg")
        return QStringLiteral("ffplay");
    const qsizetype sep = std::max(ffmpegPath.lastIndexOf(u'/'), ffmpegPath.lastIndexOf(u'\\'));
    if (sep < 0)
        return QStringLiteral("ffplay");
    return ffmpegPath.left(sep + 1) + QStringLiteral("ffplay");
}

QString RingtoneTab::ffmpegPath() const
{
    return m_prefs.text("ffmpeg_path", QStringLiteral("ffmpeg"));
}

QString RingtoneTab::ffplayPath() const
{
    return ffplayFor(ffmpegPath());
}

int RingtoneTab::duration() const
{
    return m_duration->value();
}

int RingtoneTab::volume() const
{
    return m_volume->value();
}

QString RingtoneTab::volumeFactor() const
{
    return QString::number(volume() / 100.0, 'f', 2);
}

void RingtoneTab::updateDurLabel()
{
    m_durationLabel->setText(QStringLiteral("%1 s").arg(duration()));
}

void RingtoneTab::updateVolLabel()
{
    m_volumeLabel->setText(QStringLiteral("%1%").arg(volume()));
}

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
    const std::optional<qint64> start = hmsToSeconds(m_startEntry->text());
    if (!start) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Invalid start time"),
                   QStringLiteral(
                       "Start time must be in HH:MM:SS or MM:SS format.\nExample: 00:00:15"));
        return std::nullopt;
    }
    const int seconds = duration();
    if (seconds < 1 || seconds > MAX_DURATION) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Invalid duration"),
                   QStringLiteral("Duration must be between 1 and %1 seconds.").arg(MAX_DURATION));
        return std::nullopt;
    }
    return Inputs{source, *start, seconds};
}

QString RingtoneTab::resolveOutput(const QString &source)
{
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
    return joinPath(folder, outputName(m_name->text()));
}

QStringList RingtoneTab::buildArgs(const QString &source,
                                   const QString &out,
                                   qint64 start,
                                   int duration,
                                   const QString &tempPath) const
{
    Q_UNUSED(out);
    // Absolute paths: no file name can then pass for an option or a protocol.
    return {QStringLiteral("-y"),
            QStringLiteral("-ss"),
            secondsToHms(start),
            QStringLiteral("-t"),
            QString::number(duration),
            QStringLiteral("-i"),
            QFileInfo(source).absoluteFilePath(),
            QStringLiteral("-vn"),
            QStringLiteral("-acodec"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("128k"),
            QStringLiteral("-ar"),
            QStringLiteral("44100"),
            QStringLiteral("-ac"),
            QStringLiteral("2"),
            QStringLiteral("-af"),
            QStringLiteral("volume=") + volumeFactor(),
            QFileInfo(tempPath).absoluteFilePath()};
}

// ---- the conversion ------------------------------------------------------------------------

void RingtoneTab::start()
{
    const std::optional<Inputs> inputs = validateInputs();
    if (!inputs)
        return;
    const QString out = resolveOutput(inputs->source);
    if (out.isEmpty())
        return;
    // The ".m4a" that ffmpeg writes gets a fresh name of its own, so it can never land on the
    // source or on a file of the user's.
    auto job = std::make_shared<RingtoneJob>();
    QString error;
    if (!job->output.reserve(out, &error, QStringLiteral(".m4a"))) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Output folder"),
                   QStringLiteral("Could not write in the output folder:\n%1\n\n%2")
                       .arg(folderPart(out), error));
        return;
    }

    const QString start = secondsToHms(inputs->start);
    m_log->clear();
    m_log->append(QStringLiteral("▶  Source : %1\n").arg(inputs->source));
    m_log->append(QStringLiteral("   Output : %1\n").arg(out));
    m_log->append(QStringLiteral("   Start  : %1\n").arg(start));
    m_log->append(QStringLiteral("   Length : %1s\n\n").arg(inputs->duration));
    m_statusCb(QStringLiteral("Creating ringtone: ") + baseName(out));
    setRunning(true);

    job->runner = new FFmpegRunner(ffmpegPath(), this);
    job->progress = FfmpegProgress(inputs->duration, double(inputs->start));
    job->clock.start();
    m_job = job;
    m_live.append(job);
    m_jobStatus->started();
    const QStringList args = buildArgs(inputs->source,
                                       out,
                                       inputs->start,
                                       inputs->duration,
                                       job->output.tempPath());
    const std::weak_ptr<RingtoneJob> weak = job;
    job->runner->run(
        args,
        [this, weak](const QString &line) {
            // A stopped older job stays out of the newer job's log.
            const std::shared_ptr<RingtoneJob> live = weak.lock();
            if (live != m_job)
                return;
            m_log->append(line);
            live->progress.feed(line, live->clock.elapsed() / 1000.0);
        },
        [this, job](bool ok) { onDone(job, ok); });
}

void RingtoneTab::onDone(const std::shared_ptr<RingtoneJob> &job, bool ok)
{
    if (job->ended)
        return;
    job->ended = true;
    job->runner->deleteLater();
    job->runner = nullptr;
    m_live.removeOne(job);

    if (job != m_job) {
        // An older job, cancelled before this one started: it tidies up its own file only.
        if (!ok || !job->output.commit())
            job->output.discard();
        return;
    }
    const QString name = baseName(job->output.finalPath());
    if (!ok) {
        job->output.discard();
        m_log->append(QStringLiteral("\n❌  Conversion failed. Check the log above for details.\n"));
        m_statusCb(QStringLiteral("❌  Ringtone conversion failed."));
        m_jobStatus->finished(0, 1);
    } else if (!QFileInfo::exists(job->output.tempPath())) {
        m_log->append(QStringLiteral("\n⚠  Output file not found after conversion.\n"));
        m_statusCb(QStringLiteral("⚠  Conversion may have failed."));
        m_jobStatus->finished(0, 1);
    } else {
        QString error;
        const QString temp = job->output.tempPath();
        // One move replaces an older ringtone of that name, so it is never gone before the new
        // one stands in its place.
        if (job->output.commit(&error)) {
            m_log->append(QStringLiteral("\n✅  Ringtone saved: %1\n").arg(job->output.finalPath()));
            m_log->append(INSTALL_REMINDER);
            m_statusCb(QStringLiteral("✅  Ringtone ready: ") + name);
            m_jobStatus->outputSaved(job->output.finalPath());
        } else {
            m_log->append(QStringLiteral("\n⚠  Could not rename to .m4r: %1\n").arg(error));
            m_log->append(QStringLiteral("    File saved as: %1\n").arg(temp));
            m_statusCb(QStringLiteral("Done (saved as .m4a — rename to .m4r manually)."));
            m_jobStatus->outputSaved(temp);
        }
        m_jobStatus->finished(1, 0);
    }
    setRunning(false);
}

void RingtoneTab::cancel()
{
    if (m_job && !m_job->ended && m_job->runner)
        m_job->runner->cancel();
    m_jobStatus->stopped();
    setRunning(false);
    m_statusCb(QStringLiteral("Cancelled."));
    m_log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

void RingtoneTab::setRunning(bool state)
{
    m_running = state;
    m_createButton->setEnabled(!state);
    m_previewButton->setEnabled(!state);
    m_cancelButton->setEnabled(state);
    if (state)
        m_progress->start();
    else
        m_progress->stop();
}

QString RingtoneTab::progressText() const
{
    if (!m_job || m_job->ended)
        return {};
    const double elapsed = m_job->clock.elapsed() / 1000.0;
    return ::progressText(1, 1, m_job->progress.fraction(), m_job->progress.remaining(elapsed));
}

// ---- drag and drop -------------------------------------------------------------------------

void RingtoneTab::takeDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        m_log->append(DROP_NOT_FILES);
        return;
    }
    DroppedItems items = sortDropped(urls, MEDIA_EXTENSIONS, ScanFilter::Suffix);
    // A ringtone comes from one file, never a folder.
    for (const QString &folder : std::as_const(items.folders))
        items.refused << baseName(folder);
    if (!items.refused.isEmpty())
        m_log->append(dropRefusedLine(items.refused));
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
    const QString program = ffplayPath();
    const QStringList args = {QStringLiteral("-nodisp"),
                              QStringLiteral("-autoexit"),
                              QStringLiteral("-ss"),
                              secondsToHms(inputs->start),
                              QStringLiteral("-t"),
                              QString::number(inputs->duration),
                              QStringLiteral("-af"),
                              QStringLiteral("volume=") + volumeFactor(),
                              QFileInfo(inputs->source).absoluteFilePath()};

    // One preview at a time: a new one stops the one still playing.
    for (QProcess *playing : previews())
        stopProcess(playing);

    m_log->clear();
    m_log->append(QStringLiteral("🔊  Previewing: %1\n").arg(baseName(inputs->source)));
    m_log->append(QStringLiteral("    Start: %1  |  Duration: %2s\n\n")
                      .arg(secondsToHms(inputs->start))
                      .arg(inputs->duration));
    m_statusCb(QStringLiteral("Previewing audio…"));
    m_previewButton->setEnabled(false);
    m_stopButton->setEnabled(true);

    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_LINUX
    // Should the program itself be killed, the sound stops with it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    connect(process, &QProcess::finished, this, [this, process] { previewDone(process, false); });
    connect(process,
            &QProcess::errorOccurred,
            this,
            [this, process, program](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart)
                    return;
                const bool found = program.contains(u'/')
                                       ? QFileInfo::exists(program)
                                       : !QStandardPaths::findExecutable(program).isEmpty();
                if (found)
                    qWarning("ffplay: %s", qPrintable(process->errorString()));
                previewDone(process, !found);
            });
    m_previewProc = process;
    m_previews.append(process);
    process->start(program, args);
}

void RingtoneTab::previewDone(QProcess *process, bool notFound)
{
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
    m_previewButton->setEnabled(true);
    m_stopButton->setEnabled(false);
    m_statusCb(QStringLiteral("Preview finished."));
    m_log->append(QStringLiteral("✅  Preview ended.\n"));
}

void RingtoneTab::stopPreview()
{
    for (QProcess *playing : previews())
        stopProcess(playing);
    m_stopButton->setEnabled(false);
    m_previewButton->setEnabled(true);
    m_statusCb(QStringLiteral("Preview stopped."));
}

void RingtoneTab::stopProcess(QProcess *process)
{
    process->terminate();
    // A player that ignores the request must not play on.
    QTimer::singleShot(FFmpegRunner::KILL_GRACE_MS, process, [process] { process->kill(); });
}
