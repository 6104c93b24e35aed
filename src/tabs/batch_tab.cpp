#include "batch_tab.h"

#include "core/ffmpeg_runner.h"
#include "core/photo_convert.h"
#include "core/prefs.h"
#include "job_status.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

BatchTab::BatchTab(QWidget *parent,
                   Prefs &prefs,
                   const Colours &colours,
                   StatusCb status_cb,
                   OutputRule rule,
                   BatchTexts texts)
    : Tab(parent, prefs, colours, std::move(status_cb))
    , _form(new QVBoxLayout(this))
    , _rule(rule)
    , _texts(std::move(texts))
    , _photo_box(std::make_shared<PhotoPostBox>(this))
{
    _form->setContentsMargins(0, 0, 0, 0);
    _form->setSpacing(0);
    accept_file_drops(this, [this](const QList<QUrl> &urls) { _take_drop(urls); });
}

BatchTab::~BatchTab()
{
    // A photo job still running finds the box closed, and removes what it wrote.
    _photo_box->close();
    // Closing the program stops what still runs and leaves no half-written file behind.
    for (const BatchJobPtr &job : std::as_const(_live)) {
        delete job->runner;
        job->runner = nullptr;
        job->output.discard();
    }
}

// ---- the form ------------------------------------------------------------------------------

void BatchTab::_add_mode_row(const QList<QPair<SourceMode, QString>> &modes, int top, int bottom)
{
    auto *row = new LabelledRow(this, QStringLiteral("Mode:"));
    _mode_group = new QButtonGroup(this);
    for (const auto &[mode, text] : modes) {
        auto *button = new QRadioButton(text, row);
        row->gap(6);
        row->place(button);
        row->gap(6);
        _mode_group->addButton(button);
        _mode_buttons.insert(mode, button);
    }
    row->stretch();
    _mode_buttons.value(SourceMode::Single)->setChecked(true);
    for (QRadioButton *button : std::as_const(_mode_buttons)) {
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                _toggle_mode();
        });
    }
    _add_row(row, top, bottom);
}

void BatchTab::_add_source_rows(const FileTypes &types, const QString &multi_title, int margin)
{
    _source_types = types;
    _file_picker = new FilePicker(this, QStringLiteral("Source file:"), ChooserMode::File, types);
    _add_row(_file_picker, margin, margin);

    if (_mode_buttons.contains(SourceMode::Multi)) {
        _multi_title = multi_title;
        auto *row = new LabelledRow(this, QStringLiteral("Source files:"));
        _selection_label = new QLabel(QStringLiteral("No files selected"), row);
        _selection_label->setFixedWidth(char_width(_selection_label, 44));
        _selection_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _multi_button = new QPushButton(QStringLiteral("Browse…"), row);
        _multi_button->setMinimumWidth(char_width(_multi_button, 9) + 8);
        name_browse_button(_multi_button, row->label()->text());
        connect(_multi_button, &QPushButton::clicked, this, &BatchTab::_browse_multi);
        row->gap(4);
        row->place(_selection_label);
        row->gap(4);
        row->place(_multi_button);
        row->stretch();
        _multi_row = _add_row(row, margin, margin);
        _multi_row->hide();
    }

    _folder_picker = new FilePicker(this, QStringLiteral("Source folder:"), ChooserMode::Folder);
    _add_row(_folder_picker, margin, margin)->hide();
}

void BatchTab::_add_output_row(int margin, bool resolved_label)
{
    _output_picker = new FilePicker(this, QStringLiteral("Output folder:"), ChooserMode::Folder);
    _output_picker->set(_prefs.text("output_folder"));
    _add_row(_output_picker, margin, margin);
    if (resolved_label) {
        _resolved_label = new QLabel(this);
        _resolved_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _resolved_label->setContentsMargins(30, 0, 30, 0);
        _form->addWidget(_resolved_label);
    }
}

void BatchTab::_add_rename_rows(const QString &example)
{
    auto *row = new LabelledRow(this, QString());
    _rename_check = row->place(new QCheckBox(QStringLiteral("Rename output files"), row));
    row->stretch();
    connect(_rename_check, &QCheckBox::toggled, this, &BatchTab::_toggle_rename);
    _add_row(row, 2, 4);

    auto *fields = new LabelledRow(this, QString());
    fields->place(new QLabel(QStringLiteral("Base name:"), fields));
    fields->gap(4);
    _base_entry = fields->place(new QLineEdit(fields));
    _base_entry->setFixedWidth(char_width(_base_entry, 24) + 8);
    fields->gap(16);
    fields->place(new QLabel(QStringLiteral("Start number:"), fields));
    fields->gap(4);
    _start_entry = fields->place(new QLineEdit(QStringLiteral("001"), fields));
    _start_entry->setFixedWidth(char_width(_start_entry, 6) + 8);
    fields->gap(8);
    fields->place(new QLabel(example, fields));
    fields->stretch();
    _rename_fields = _add_row(fields, 0, 4);
    _rename_fields->hide();
}

void BatchTab::_add_separator(int margin)
{
    _add_row(separator_row(this, _colours.BORDER), margin, margin);
}

void BatchTab::_add_button_row(const QString &start_text, int bar_length, int margin)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _start_button = new QPushButton(start_text, row);
    _cancel_button = new QPushButton(QStringLiteral("⛔  Cancel"), row);
    _cancel_button->setEnabled(false);
    _job_status = new JobStatus(row, [this] { return _progress_text(); });
    _progress = new BusyBar(row);
    _progress->setFixedWidth(bar_length);
    layout->addWidget(_start_button);
    layout->addSpacing(8);
    layout->addWidget(_cancel_button);
    layout->addSpacing(8);
    layout->addWidget(_job_status->open_button());
    layout->addSpacing(16);
    layout->addWidget(_progress);
    layout->addSpacing(10);
    layout->addWidget(_job_status->label());
    layout->addStretch(1);
    connect(_start_button, &QPushButton::clicked, this, &BatchTab::_start);
    connect(_cancel_button, &QPushButton::clicked, this, &BatchTab::_cancel);
    _add_row(row, margin, margin);
}

void BatchTab::_add_log(int lines)
{
    auto *caption = new QLabel(QStringLiteral("  Output log:"), this);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _form->addWidget(caption);
    _log = new LogPanel(this, lines, _colours.ENTRY, QStringLiteral("#c8c8d8"));
    _add_row(_log, 0, 10);
    _form->setStretchFactor(_log, 1);
}

// ---- the lifecycle -------------------------------------------------------------------------

SourceMode BatchTab::source_mode() const
{
    for (auto it = _mode_buttons.begin(); it != _mode_buttons.end(); ++it) {
        if (it.value()->isChecked())
            return it.key();
    }
    return SourceMode::Single;
}

void BatchTab::_toggle_mode()
{
    const SourceMode mode = source_mode();
    // Hidden rows keep their contents; each shows again in its own place above the output row.
    _file_picker->setVisible(mode == SourceMode::Single);
    if (_multi_row)
        _multi_row->setVisible(mode == SourceMode::Multi);
    _folder_picker->setVisible(mode == SourceMode::Batch);
}

void BatchTab::_browse_multi()
{
    _selected_files = browse_multi_files(this, _source_types, _multi_title);
    _selection_label->setText(selection_summary(_selected_files));
}

void BatchTab::_toggle_rename()
{
    _rename_fields->setVisible(_rename_check->isChecked());
}

void BatchTab::_start()
{
    if (!_precheck())
        return;
    const auto warn = [this](const QString &title, const QString &text) {
        message_box(this, BoxKind::Warning, title, text);
    };

    QStringList queue;
    switch (source_mode()) {
    case SourceMode::Single: {
        const QString path = _file_picker->get();
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            warn(QStringLiteral("No file"), QStringLiteral("Please select a source file."));
            return;
        }
        queue = {path};
        break;
    }
    case SourceMode::Multi: {
        if (_selected_files.isEmpty()) {
            warn(QStringLiteral("No files"), _texts.no_files);
            return;
        }
        if (_texts.check_missing) {
            const auto missing = std::count_if(_selected_files.begin(),
                                               _selected_files.end(),
                                               [](const QString &path) {
                                                   return !QFileInfo(path).isFile();
                                               });
            if (missing > 0) {
                warn(QStringLiteral("Missing files"),
                     QStringLiteral("%1 file(s) no longer found on disk.").arg(missing));
                return;
            }
        }
        queue = _selected_files;
        break;
    }
    case SourceMode::Batch: {
        const QString folder = _folder_picker->get();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            warn(QStringLiteral("No folder"), _texts.no_folder);
            return;
        }
        QString error;
        queue = scan_folder(folder, _scan_extensions(), _scan_filter(), &error);
        if (!error.isEmpty()) {
            warn(QStringLiteral("Folder not readable"),
                 QStringLiteral("Could not read the folder %1:\n%2").arg(folder, error));
            return;
        }
        if (queue.isEmpty()) {
            message_box(this,
                        BoxKind::Information,
                        QStringLiteral("Nothing found"),
                        _nothing_found_text());
            return;
        }
        break;
    }
    }

    _capture_batch();
    _log->clear();
    ++_batch;
    _queue = queue;
    _cancelled = false;
    _batch_files = int(queue.size());
    _done_count = 0;
    _failed_count = 0;
    _photo_seconds = 0;
    _photos_finished = 0;
    _claimed.clear();
    _source_ids.clear();
    for (const QString &path : std::as_const(_queue)) {
        FileId id;
        if (file_id(path, &id))
            _source_ids.insert(id);
    }
    _set_running(true);
    _job_status->started();
    if (_start_entry)
        _rename_counter = parse_start_number(_start_entry->text());
    _process_next();
}

void BatchTab::_process_next()
{
    if (_queue.isEmpty() || !_running) {
        _complete();
        return;
    }
    const QString src = _queue.takeFirst();
    QString wanted;
    const QString out = _resolve_output(src, &wanted);
    if (out.isEmpty())
        return;

    auto job = std::make_shared<BatchJob>();
    job->batch = _batch;
    job->src = src;
    QString error;
    if (!job->output.reserve(out, &error)) {
        _fail_source(src,
                     QStringLiteral("could not write in %1 (%2).")
                         .arg(QFileInfo(out).absolutePath(), error));
        return;
    }

    const QString name = base_name(src);
    _log->append(_texts.started.arg(name, _texts.started_output_name ? base_name(out) : out));
    if (!wanted.isEmpty())
        _log->append(QStringLiteral("⚠  Another source of this batch is already saved as %1; "
                                    "this one is saved as %2.")
                         .arg(wanted, base_name(out)));
    _status_cb(_texts.status.arg(name));
    _current = job;
    _live.append(job);
    job->clock.start();
    _run_job(job);
    _job_status->refresh();
}

QString BatchTab::_resolve_output(const QString &in_path, QString *wanted)
{
    const QString folder = output_folder(_rule, _output_picker->get(), in_path);
    QString error;
    if (!ensure_folder(folder, &error)) {
        _fail_source(in_path,
                     QStringLiteral("could not create the output folder %1 (%2).")
                         .arg(folder, error));
        return {};
    }
    // A source given as a bare file name lives in the working folder.
    const QString shown_folder = folder.isEmpty() ? QDir::currentPath() : folder;
    if (_resolved_label)
        _resolved_label->setText(QStringLiteral("→ Output: ") + shown_folder);

    QString name;
    if (_rename_check && _rename_check->isChecked()) {
        QString base = _base_entry->text().trimmed();
        if (base.isEmpty())
            base = QStringLiteral("output");
        name = base + rename_number(_rename_counter++) + _rename_extension();
    } else {
        name = _output_name(in_path);
    }

    // Outputs are told apart by their real folder, so two spellings of one folder are one.
    const QString real_folder = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder)
                                    .canonicalFilePath();
    const auto is_source = [this, &folder](const QString &file) {
        FileId id;
        return file_id(join_path(folder, file), &id) && _source_ids.contains(id);
    };
    if (_claimed.contains(join_path(real_folder, name))) {
        // Two sources of one batch with the same output name (a.mov, a.mp4) both survive.
        const QString stem = file_stem(name);
        const QString extension = name.mid(stem.size());
        QString variant;
        for (int n = 2;; ++n) {
            variant = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
            if (!_claimed.contains(join_path(real_folder, variant)) && !is_source(variant))
                break;
        }
        *wanted = name;
        name = variant;
    }
    const QString out = join_path(folder, name);
    // Never write over a source of this batch, whatever path leads to it.
    if (is_source(name)) {
        _fail_source(in_path,
                     QStringLiteral("not converted: its output %1 is a source file of this batch, "
                                    "and source files are never replaced.")
                         .arg(out));
        return {};
    }
    _claimed.insert(join_path(real_folder, name));
    return out;
}

void BatchTab::_fail_source(const QString &src, const QString &why)
{
    ++_failed_count;
    _log->append(QStringLiteral("\n⚠  %1: %2").arg(base_name(src), why));
    _log->append(_texts.failed.arg(base_name(src)));
    // Go on from the event loop, so a long run of failing sources never nests calls.
    const quint64 batch = _batch;
    QTimer::singleShot(0, this, [this, batch] {
        if (batch == _batch && _running)
            _process_next();
    });
}

void BatchTab::_run_job(const BatchJobPtr &job)
{
    auto *runner = new FFmpegRunner(_prefs.text("ffmpeg_path", QStringLiteral("ffmpeg")), this);
    job->runner = runner;
    // Absolute paths: no file name can then pass for an option or a protocol.
    const QStringList args = _job_args(QFileInfo(job->src).absoluteFilePath(),
                                       QFileInfo(job->output.temp_path()).absoluteFilePath());
    runner->run(args, _job_log(job), [this, job](bool ok) { _on_done(job, ok); });
}

std::function<void(const QString &)> BatchTab::_job_log(const BatchJobPtr &job)
{
    return [this, job = std::weak_ptr<BatchJob>(job)](const QString &line) {
        const BatchJobPtr live = job.lock();
        // A stopped job of an earlier batch stays out of the new batch's log.
        if (!live || live->batch != _batch)
            return;
        _log->append(line);
        if (!live->photo)
            live->progress.feed(line, live->clock.elapsed() / 1000.0);
    };
}

void BatchTab::_run_photo_job(const BatchJobPtr &job, const PhotoOptions &opts)
{
    job->photo = true;
    start_photo_job(QFileInfo(job->src).absoluteFilePath(),
                    QFileInfo(job->output.temp_path()).absoluteFilePath(),
                    opts,
                    _photo_box,
                    _job_log(job),
                    [this, job](bool ok) { _on_done(job, ok); });
}

void BatchTab::_stop_job(const BatchJobPtr &job)
{
    if (job->runner)
        job->runner->cancel();
}

void BatchTab::_on_done(const BatchJobPtr &job, bool ok)
{
    if (job->ended)
        return;
    job->ended = true;
    if (job->runner) {
        job->runner->deleteLater();
        job->runner = nullptr;
    }
    _live.removeOne(job);
    QString error;
    if (ok)
        ok = job->output.commit(&error);
    job->output.discard();
    // The end of a job from an earlier batch changes nothing in the batch now running.
    if (job->batch != _batch)
        return;
    if (_current == job)
        _current.reset();
    if (job->photo) {
        _photo_seconds += job->clock.elapsed() / 1000.0;
        ++_photos_finished;
    }
    if (ok) {
        ++_done_count;
        _job_status->output_saved(job->output.final_path());
    } else {
        ++_failed_count;
    }
    if (!error.isEmpty())
        _log->append(
            QStringLiteral("⚠  Could not save %1: %2").arg(job->output.final_path(), error));
    _log->append((ok ? _texts.done : _texts.failed).arg(base_name(job->src)));
    _process_next();
}

void BatchTab::_complete()
{
    if (!_cancelled)
        _job_status->finished(_done_count, _failed_count);
    _set_running(false);
    _status_cb(_texts.complete);
    if (_resolved_label)
        _resolved_label->clear();
}

void BatchTab::_cancel()
{
    _cancelled = true;
    _job_status->stopped();
    _queue.clear();
    if (_current)
        _stop_job(_current);
    _set_running(false);
    _status_cb(QStringLiteral("Cancelled."));
    if (_resolved_label)
        _resolved_label->clear();
    if (_texts.cancel_line)
        _log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

void BatchTab::_set_running(bool state)
{
    _running = state;
    _start_button->setEnabled(!state);
    _cancel_button->setEnabled(state);
    if (state)
        _progress->start();
    else
        _progress->stop();
}

QString BatchTab::_progress_text() const
{
    std::optional<double> fraction;
    std::optional<double> remaining;
    if (_current) {
        const double elapsed = _current->clock.elapsed() / 1000.0;
        if (!_current->photo) {
            fraction = _current->progress.fraction();
            remaining = _current->progress.remaining(elapsed);
        } else if (_photos_finished > 0) {
            // Photos take about as long as the ones before them.
            const double average = _photo_seconds / _photos_finished;
            remaining = average * _queue.size() + std::max(0.0, average - elapsed);
        }
    }
    // The file under way is the last one taken from the queue.
    return progress_text(_batch_files - int(_queue.size()), _batch_files, fraction, remaining);
}

// ---- drag and drop -------------------------------------------------------------------------

qsizetype BatchTab::usable_count(const QList<QUrl> &urls) const
{
    return ::usable_count(urls, _scan_extensions(), _scan_filter());
}

void BatchTab::_take_drop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        _log->append(DROP_NOT_FILES);
        return;
    }
    _before_drop(urls);
    const DroppedItems items = sort_dropped(urls, _scan_extensions(), _scan_filter());
    if (!items.refused.isEmpty())
        _log->append(drop_refused_line(items.refused));

    if (!items.folders.isEmpty() && _mode_buttons.contains(SourceMode::Batch)) {
        _folder_picker->set(items.folders.first());
        _mode_buttons.value(SourceMode::Batch)->setChecked(true);
        if (items.folders.size() + items.files.size() > 1)
            _log->append(QStringLiteral("⚠  One folder at a time: using %1.")
                             .arg(base_name(items.folders.first())));
    } else if (items.files.size() > 1 && _mode_buttons.contains(SourceMode::Multi)) {
        _selected_files = items.files;
        _selection_label->setText(selection_summary(_selected_files));
        _mode_buttons.value(SourceMode::Multi)->setChecked(true);
    } else if (!items.files.isEmpty()) {
        _file_picker->set(items.files.first());
        _mode_buttons.value(SourceMode::Single)->setChecked(true);
        if (items.files.size() > 1)
            _log->append(ONE_FILE_LINE.arg(base_name(items.files.first())));
    }
}
