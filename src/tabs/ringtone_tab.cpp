#include "ringtone_tab.h"

#include "core/ffmpeg_runner.h"
#include "core/prefs.h"
#include "job_status.h"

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

#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

const FileTypes RingtoneTab::MEDIA_TYPES = {
    {QStringLiteral("Audio / Video files"),
     QStringLiteral("*.mp4 *.mov *.mkv *.avi *.m4v *.mp3 *.wav *.aac *.m4a *.flac *.ogg *.wma")},
    {QStringLiteral("All files"), QStringLiteral("*.*")},
};

const QStringList RingtoneTab::MEDIA_EXTENSIONS = {
    QStringLiteral(".mp4"),
    QStringLiteral(".mov"),
    QStringLiteral(".mkv"),
    QStringLiteral(".avi"),
    QStringLiteral(".m4v"),
    QStringLiteral(".mp3"),
    QStringLiteral(".wav"),
    QStringLiteral(".aac"),
    QStringLiteral(".m4a"),
    QStringLiteral(".flac"),
    QStringLiteral(".ogg"),
    QStringLiteral(".wma"),
};

static const QString INSTALL_REMINDER = QStringLiteral(
    "\n📱  To install on iPhone:\n"
    "    ✉  Email: Email this file to yourself → open on iPhone → tap to set.\n"
    "    ☁  Cloud: Upload to iCloud/Google Drive → open on iPhone.\n"
    "    🎸  GarageBand: Import into GarageBand on iPhone → Share → Ringtone.\n"
    "    🪟  Windows: iTunes → Tones → drag .m4r in → Sync.\n"
    "    🍎  Mac: Finder → device → drag .m4r in → Sync.\n"
    "    🐧  Linux: Use email or cloud method (no iTunes available).\n");

RingtoneTab::RingtoneTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : Tab(parent, prefs, colours, std::move(status_cb))
{
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    // Title, with its explanation on the same line, set a little lower.
    auto *title_row = new QWidget(this);
    auto *title_layout = new QHBoxLayout(title_row);
    title_layout->setContentsMargins(0, 0, 0, 0);
    title_layout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("🎵  iPhone Ringtone Creator"), title_row);
    title->setFont(ui_font(13, true));
    title_layout->addWidget(title, 0, Qt::AlignBottom);
    QLabel *explanation = _dim(
        QStringLiteral("  Converts any video or audio file to an iPhone-ready .m4r ringtone"));
    explanation->setContentsMargins(0, 4, 0, 0);
    title_layout->addWidget(explanation, 0, Qt::AlignBottom);
    title_layout->addStretch(1);
    _add_row(title_row, 12, 6);

    QLabel *limit = _dim(QStringLiteral(
        "⚠  iPhone ringtones must be 40 seconds or under — this tool enforces that limit."));
    set_colours(limit, {}, QStringLiteral("#e07b39"));
    _add_row(limit, 0, 4);
    _separator(4);

    _source = new FilePicker(this, QStringLiteral("Source file:"), ChooserMode::File, MEDIA_TYPES);
    new Tooltip(_source,
                QStringLiteral(
                    "Choose any video or audio file — the audio track will be extracted."));
    _add_row(_source, 4, 4);
    _output = new FilePicker(this, QStringLiteral("Output folder:"), ChooserMode::Folder);
    _output->set(_prefs.text("output_folder"));
    _add_row(_output, 4, 4);

    auto *name_row = new LabelledRow(this, QStringLiteral("Output filename:"));
    _name = name_row->add(new QLineEdit(QStringLiteral("my_ringtone"), name_row));
    _name->setMinimumWidth(char_width(_name, 30));
    new Tooltip(_name,
                QStringLiteral("Name for the output file — .m4r will be added automatically."));
    name_row->gap(6);
    name_row->place(_dim(QStringLiteral(".m4r   (added automatically)")));
    _add_row(name_row, 4, 4);
    _separator(8);

    _add_row(_dim(QStringLiteral("  Trim (optional):")), 0, 0);
    auto *start_row = new LabelledRow(this, QStringLiteral("Start time:"));
    _start_entry = start_row->add(new QLineEdit(QStringLiteral("00:00:00"), start_row));
    _start_entry->setMinimumWidth(char_width(_start_entry, 12));
    start_row->gap(8);
    start_row->place(_dim(QStringLiteral("HH:MM:SS  (e.g. 00:00:15 to start 15 s in)")));
    _add_row(start_row, 4, 4);

    auto *duration_row = new LabelledRow(this, QStringLiteral("Duration:"));
    _duration = duration_row->add(new QSlider(Qt::Horizontal, duration_row));
    _duration->setRange(1, MAX_DURATION);
    _duration->setValue(30);
    _duration->setMinimumWidth(260);
    new Tooltip(_duration,
                QStringLiteral("Maximum %1 seconds — enforced by iPhone.").arg(MAX_DURATION));
    _duration_label = duration_row->place(new QLabel(duration_row));
    _duration_label->setFixedWidth(char_width(_duration_label, 6));
    duration_row->place(_dim(QStringLiteral("(max %1 s — iPhone limit)").arg(MAX_DURATION)));
    connect(_duration, &QSlider::valueChanged, this, &RingtoneTab::_update_dur_label);
    _update_dur_label();
    _add_row(duration_row, 4, 4);
    _separator(8);

    auto *volume_row = new LabelledRow(this, QStringLiteral("Volume:"));
    _volume = volume_row->add(new QSlider(Qt::Horizontal, volume_row));
    _volume->setRange(50, 200);
    _volume->setValue(100);
    _volume->setMinimumWidth(200);
    _volume_label = volume_row->place(new QLabel(volume_row));
    _volume_label->setFixedWidth(char_width(_volume_label, 6));
    volume_row->place(_dim(QStringLiteral("(100% = no change)")));
    connect(_volume, &QSlider::valueChanged, this, &RingtoneTab::_update_vol_label);
    _update_vol_label();
    _add_row(volume_row, 4, 4);
    _separator(8);

    auto *buttons = new QWidget(this);
    auto *button_layout = new QHBoxLayout(buttons);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(4);
    _preview_button = new QPushButton(QStringLiteral("🔊  Preview Trim"), buttons);
    new Tooltip(_preview_button,
                QStringLiteral(
                    "Play the trimmed section through your speakers before converting."));
    _stop_button = new QPushButton(QStringLiteral("⛔  Stop Preview"), buttons);
    _stop_button->setEnabled(false);
    _create_button = new QPushButton(QStringLiteral("🎵  Create Ringtone (.m4r)"), buttons);
    _cancel_button = new QPushButton(QStringLiteral("⛔  Cancel"), buttons);
    _cancel_button->setEnabled(false);
    _job_status = new JobStatus(buttons, [this] { return _progress_text(); });
    _progress = new BusyBar(buttons);
    _progress->setFixedWidth(160);
    button_layout->addWidget(_preview_button);
    button_layout->addWidget(_stop_button);
    button_layout->addSpacing(16);
    button_layout->addWidget(_create_button);
    button_layout->addWidget(_cancel_button);
    button_layout->addWidget(_job_status->open_button());
    button_layout->addSpacing(16);
    button_layout->addWidget(_progress);
    button_layout->addSpacing(10);
    button_layout->addWidget(_job_status->label());
    button_layout->addStretch(1);
    connect(_preview_button, &QPushButton::clicked, this, &RingtoneTab::_preview);
    connect(_stop_button, &QPushButton::clicked, this, &RingtoneTab::_stop_preview);
    connect(_create_button, &QPushButton::clicked, this, &RingtoneTab::_start);
    connect(_cancel_button, &QPushButton::clicked, this, &RingtoneTab::_cancel);
    _add_row(buttons, 4, 4);

    QLabel *install = _dim(QStringLiteral("📱  How to install on your iPhone:"));
    install->setFont(ui_font(9, true));
    _add_row(install, 4, 0);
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
        _add_row(_dim(QString::fromUtf8(line)), 0, 0);

    _add_row(_dim(QStringLiteral("  Output log:")), 6, 0);
    _log = new LogPanel(this, 7, _colours.ENTRY, QStringLiteral("#c8c8d8"));
    _add_row(_log, 0, 10);
    form->setStretchFactor(_log, 1);
    accept_file_drops(this, [this](const QList<QUrl> &urls) { _take_drop(urls); });
}

RingtoneTab::~RingtoneTab()
{
    // Closing the program stops the conversion and every preview, and leaves no temporary file.
    for (const auto &job : std::as_const(_live)) {
        delete job->runner;
        job->runner = nullptr;
        job->output.discard();
    }
    for (const QPointer<QProcess> &process : std::as_const(_previews)) {
        if (!process)
            continue;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(FFmpegRunner::KILL_GRACE_MS);
    }
}

QLabel *RingtoneTab::_dim(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void RingtoneTab::_separator(int above)
{
    _add_row(separator_row(this, _colours.BORDER), above, 8);
}

bool RingtoneTab::is_running() const
{
    return _running || !previews().isEmpty();
}

QList<QProcess *> RingtoneTab::previews() const
{
    QList<QProcess *> playing;
    for (const QPointer<QProcess> &process : _previews) {
        if (process && process->state() != QProcess::NotRunning)
            playing << process;
    }
    return playing;
}

// ---- rules ---------------------------------------------------------------------------------

QString RingtoneTab::_seconds_to_hms(qint64 seconds)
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

std::optional<qint64> RingtoneTab::_hms_to_seconds(const QString &text)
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

QString RingtoneTab::_output_name(const QString &name_text)
{
    QString base = name_text.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("ringtone");
    if (base.endsWith(QStringLiteral(".m4r")))
        base.chop(4);
    if (base.endsWith(QStringLiteral(".m4a")))
        base.chop(4);
    return base + QStringLiteral(".m4r");
}

QString RingtoneTab::_ffplay_for(const QString &ffmpeg_path)
{
    if (ffmpeg_path == u"ffmpeg")
        return QStringLiteral("ffplay");
    const qsizetype sep = std::max(ffmpeg_path.lastIndexOf(u'/'), ffmpeg_path.lastIndexOf(u'\\'));
    if (sep < 0)
        return QStringLiteral("ffplay");
    return ffmpeg_path.left(sep + 1) + QStringLiteral("ffplay");
}

QString RingtoneTab::_ffmpeg_path() const
{
    return _prefs.text("ffmpeg_path", QStringLiteral("ffmpeg"));
}

QString RingtoneTab::_ffplay_path() const
{
    return _ffplay_for(_ffmpeg_path());
}

int RingtoneTab::duration() const
{
    return _duration->value();
}

int RingtoneTab::volume() const
{
    return _volume->value();
}

QString RingtoneTab::_volume_factor() const
{
    return QString::number(volume() / 100.0, 'f', 2);
}

void RingtoneTab::_update_dur_label()
{
    _duration_label->setText(QStringLiteral("%1 s").arg(duration()));
}

void RingtoneTab::_update_vol_label()
{
    _volume_label->setText(QStringLiteral("%1%").arg(volume()));
}

std::optional<RingtoneTab::Inputs> RingtoneTab::_validate_inputs()
{
    const QString source = _source->get();
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("No file"),
                    QStringLiteral("Please select a source audio or video file."));
        return std::nullopt;
    }
    const std::optional<qint64> start = _hms_to_seconds(_start_entry->text());
    if (!start) {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Invalid start time"),
                    QStringLiteral(
                        "Start time must be in HH:MM:SS or MM:SS format.\nExample: 00:00:15"));
        return std::nullopt;
    }
    const int seconds = duration();
    if (seconds < 1 || seconds > MAX_DURATION) {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Invalid duration"),
                    QStringLiteral("Duration must be between 1 and %1 seconds.").arg(MAX_DURATION));
        return std::nullopt;
    }
    return Inputs{source, *start, seconds};
}

QString RingtoneTab::_resolve_output(const QString &source)
{
    QString folder = output_folder(OutputRule::B, _output->get(), source);
    // A source typed as a bare file name lives in the working folder.
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QString error;
    if (!ensure_folder(folder, &error)) {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Output folder"),
                    QStringLiteral("Could not create the output folder:\n%1\n\n%2")
                        .arg(folder, error));
        return {};
    }
    return join_path(folder, _output_name(_name->text()));
}

QStringList RingtoneTab::_build_args(const QString &source,
                                     const QString &out,
                                     qint64 start,
                                     int duration,
                                     const QString &temp_path) const
{
    Q_UNUSED(out);
    // Absolute paths: no file name can then pass for an option or a protocol.
    return {QStringLiteral("-y"),
            QStringLiteral("-ss"),
            _seconds_to_hms(start),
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
            QStringLiteral("volume=") + _volume_factor(),
            QFileInfo(temp_path).absoluteFilePath()};
}

// ---- the conversion ------------------------------------------------------------------------

void RingtoneTab::_start()
{
    const std::optional<Inputs> inputs = _validate_inputs();
    if (!inputs)
        return;
    const QString out = _resolve_output(inputs->source);
    if (out.isEmpty())
        return;
    // The ".m4a" that ffmpeg writes gets a fresh name of its own, so it can never land on the
    // source or on a file of the user's.
    auto job = std::make_shared<RingtoneJob>();
    QString error;
    if (!job->output.reserve(out, &error, QStringLiteral(".m4a"))) {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Output folder"),
                    QStringLiteral("Could not write in the output folder:\n%1\n\n%2")
                        .arg(folder_part(out), error));
        return;
    }

    const QString start = _seconds_to_hms(inputs->start);
    _log->clear();
    _log->append(QStringLiteral("▶  Source : %1\n").arg(inputs->source));
    _log->append(QStringLiteral("   Output : %1\n").arg(out));
    _log->append(QStringLiteral("   Start  : %1\n").arg(start));
    _log->append(QStringLiteral("   Length : %1s\n\n").arg(inputs->duration));
    _status_cb(QStringLiteral("Creating ringtone: ") + base_name(out));
    _set_running(true);

    job->runner = new FFmpegRunner(_ffmpeg_path(), this);
    job->progress = FfmpegProgress(inputs->duration, double(inputs->start));
    job->clock.start();
    _job = job;
    _live.append(job);
    _job_status->started();
    const QStringList args = _build_args(inputs->source,
                                         out,
                                         inputs->start,
                                         inputs->duration,
                                         job->output.temp_path());
    const std::weak_ptr<RingtoneJob> weak = job;
    job->runner->run(
        args,
        [this, weak](const QString &line) {
            // A stopped older job stays out of the newer job's log.
            const std::shared_ptr<RingtoneJob> live = weak.lock();
            if (live != _job)
                return;
            _log->append(line);
            live->progress.feed(line, live->clock.elapsed() / 1000.0);
        },
        [this, job](bool ok) { _on_done(job, ok); });
}

void RingtoneTab::_on_done(const std::shared_ptr<RingtoneJob> &job, bool ok)
{
    if (job->ended)
        return;
    job->ended = true;
    job->runner->deleteLater();
    job->runner = nullptr;
    _live.removeOne(job);

    if (job != _job) {
        // An older job, cancelled before this one started: it tidies up its own file only.
        if (!ok || !job->output.commit())
            job->output.discard();
        return;
    }
    const QString name = base_name(job->output.final_path());
    if (!ok) {
        job->output.discard();
        _log->append(QStringLiteral("\n❌  Conversion failed. Check the log above for details.\n"));
        _status_cb(QStringLiteral("❌  Ringtone conversion failed."));
        _job_status->finished(0, 1);
    } else if (!QFileInfo::exists(job->output.temp_path())) {
        _log->append(QStringLiteral("\n⚠  Output file not found after conversion.\n"));
        _status_cb(QStringLiteral("⚠  Conversion may have failed."));
        _job_status->finished(0, 1);
    } else {
        QString error;
        const QString temp = job->output.temp_path();
        // One move replaces an older ringtone of that name, so it is never gone before the new
        // one stands in its place.
        if (job->output.commit(&error)) {
            _log->append(QStringLiteral("\n✅  Ringtone saved: %1\n").arg(job->output.final_path()));
            _log->append(INSTALL_REMINDER);
            _status_cb(QStringLiteral("✅  Ringtone ready: ") + name);
            _job_status->output_saved(job->output.final_path());
        } else {
            _log->append(QStringLiteral("\n⚠  Could not rename to .m4r: %1\n").arg(error));
            _log->append(QStringLiteral("    File saved as: %1\n").arg(temp));
            _status_cb(QStringLiteral("Done (saved as .m4a — rename to .m4r manually)."));
            _job_status->output_saved(temp);
        }
        _job_status->finished(1, 0);
    }
    _set_running(false);
}

void RingtoneTab::_cancel()
{
    if (_job && !_job->ended && _job->runner)
        _job->runner->cancel();
    _job_status->stopped();
    _set_running(false);
    _status_cb(QStringLiteral("Cancelled."));
    _log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

void RingtoneTab::_set_running(bool state)
{
    _running = state;
    _create_button->setEnabled(!state);
    _preview_button->setEnabled(!state);
    _cancel_button->setEnabled(state);
    if (state)
        _progress->start();
    else
        _progress->stop();
}

QString RingtoneTab::_progress_text() const
{
    if (!_job || _job->ended)
        return {};
    const double elapsed = _job->clock.elapsed() / 1000.0;
    return progress_text(1, 1, _job->progress.fraction(), _job->progress.remaining(elapsed));
}

// ---- drag and drop -------------------------------------------------------------------------

void RingtoneTab::_take_drop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        _log->append(DROP_NOT_FILES);
        return;
    }
    DroppedItems items = sort_dropped(urls, MEDIA_EXTENSIONS, ScanFilter::Suffix);
    // A ringtone comes from one file, never a folder.
    for (const QString &folder : std::as_const(items.folders))
        items.refused << base_name(folder);
    if (!items.refused.isEmpty())
        _log->append(drop_refused_line(items.refused));
    if (items.files.isEmpty())
        return;
    _source->set(items.files.first());
    if (items.files.size() > 1)
        _log->append(ONE_FILE_LINE.arg(base_name(items.files.first())));
}

// ---- the preview ---------------------------------------------------------------------------

void RingtoneTab::_preview()
{
    const std::optional<Inputs> inputs = _validate_inputs();
    if (!inputs)
        return;
    const QString program = _ffplay_path();
    const QStringList args = {QStringLiteral("-nodisp"),
                              QStringLiteral("-autoexit"),
                              QStringLiteral("-ss"),
                              _seconds_to_hms(inputs->start),
                              QStringLiteral("-t"),
                              QString::number(inputs->duration),
                              QStringLiteral("-af"),
                              QStringLiteral("volume=") + _volume_factor(),
                              QFileInfo(inputs->source).absoluteFilePath()};

    // One preview at a time: a new one stops the one still playing.
    for (QProcess *playing : previews())
        _stop_process(playing);

    _log->clear();
    _log->append(QStringLiteral("🔊  Previewing: %1\n").arg(base_name(inputs->source)));
    _log->append(QStringLiteral("    Start: %1  |  Duration: %2s\n\n")
                     .arg(_seconds_to_hms(inputs->start))
                     .arg(inputs->duration));
    _status_cb(QStringLiteral("Previewing audio…"));
    _preview_button->setEnabled(false);
    _stop_button->setEnabled(true);

    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_LINUX
    // Should the program itself be killed, the sound stops with it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    connect(process, &QProcess::finished, this, [this, process] { _preview_done(process, false); });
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
                    std::fprintf(stderr, "ffplay: %s\n", qPrintable(process->errorString()));
                _preview_done(process, !found);
            });
    _preview_proc = process;
    _previews.append(process);
    process->start(program, args);
}

void RingtoneTab::_preview_done(QProcess *process, bool not_found)
{
    _previews.removeAll(process);
    process->deleteLater();
    // A preview replaced by a newer one ends quietly.
    if (process != _preview_proc)
        return;
    _preview_proc = nullptr;
    if (not_found)
        message_box(this,
                    BoxKind::Error,
                    QStringLiteral("ffplay not found"),
                    QStringLiteral(
                        "ffplay is required for preview.\nInstall ffmpeg (which includes "
                        "ffplay) or set the path in Settings."));
    _preview_button->setEnabled(true);
    _stop_button->setEnabled(false);
    _status_cb(QStringLiteral("Preview finished."));
    _log->append(QStringLiteral("✅  Preview ended.\n"));
}

void RingtoneTab::_stop_preview()
{
    for (QProcess *playing : previews())
        _stop_process(playing);
    _stop_button->setEnabled(false);
    _preview_button->setEnabled(true);
    _status_cb(QStringLiteral("Preview stopped."));
}

void RingtoneTab::_stop_process(QProcess *process)
{
    process->terminate();
    // A player that ignores the request must not play on.
    QTimer::singleShot(FFmpegRunner::KILL_GRACE_MS, process, [process] { process->kill(); });
}
