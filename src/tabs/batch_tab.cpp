#include "batch_tab.h"

#include "core/ffmpeg_runner.h"
#include "core/photo_convert.h"
#include "core/prefs.h"
#include "ui/job_status.h"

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
                   StatusCb statusCb,
                   OutputRule rule,
                   BatchTexts texts)
    : Tab(parent, prefs, colours, std::move(statusCb))
    , m_form(new QVBoxLayout(this))
    , m_rule(rule)
    , m_texts(std::move(texts))
    , m_photoBox(std::make_shared<PhotoPostBox>(this))
{
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(0);
    acceptFileDrops(this, [this](const QList<QUrl> &urls) { takeDrop(urls); });
}

BatchTab::~BatchTab()
{
    // A photo job still running finds the box closed, and removes what it wrote.
    m_photoBox->close();
    // Closing the program stops what still runs and leaves no half-written file behind.
    for (const BatchJobPtr &job : std::as_const(m_live)) {
        delete job->runner;
        job->runner = nullptr;
        job->output.discard();
    }
}

// ---- the form ------------------------------------------------------------------------------

void BatchTab::addModeRow(const QList<QPair<SourceMode, QString>> &modes, int top, int bottom)
{
    auto *row = new LabelledRow(this, QStringLiteral("Mode:"));
    m_modeGroup = new QButtonGroup(this);
    for (const auto &[mode, text] : modes) {
        auto *button = new QRadioButton(text, row);
        row->gap(6);
        row->place(button);
        row->gap(6);
        m_modeGroup->addButton(button);
        m_modeButtons.insert(mode, button);
    }
    row->stretch();
    m_modeButtons.value(SourceMode::Single)->setChecked(true);
    for (QRadioButton *button : std::as_const(m_modeButtons)) {
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                toggleMode();
        });
    }
    addRow(row, top, bottom);
}

void BatchTab::addSourceRows(const FileTypes &types, const QString &multiTitle, int margin)
{
    m_sourceTypes = types;
    m_filePicker = new FilePicker(this, QStringLiteral("Source file:"), ChooserMode::File, types);
    addRow(m_filePicker, margin, margin);

    if (m_modeButtons.contains(SourceMode::Multi)) {
        m_multiTitle = multiTitle;
        auto *row = new LabelledRow(this, QStringLiteral("Source files:"));
        m_selectionLabel = new QLabel(QStringLiteral("No files selected"), row);
        m_selectionLabel->setFixedWidth(charWidth(m_selectionLabel, 44));
        m_selectionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_multiButton = new QPushButton(QStringLiteral("Browse…"), row);
        m_multiButton->setMinimumWidth(charWidth(m_multiButton, 9) + 8);
        nameBrowseButton(m_multiButton, row->label()->text());
        connect(m_multiButton, &QPushButton::clicked, this, &BatchTab::browseMulti);
        row->gap(4);
        row->place(m_selectionLabel);
        row->gap(4);
        row->place(m_multiButton);
        row->stretch();
        m_multiRow = addRow(row, margin, margin);
        m_multiRow->hide();
    }

    m_folderPicker = new FilePicker(this, QStringLiteral("Source folder:"), ChooserMode::Folder);
    addRow(m_folderPicker, margin, margin)->hide();
}

void BatchTab::addOutputRow(int margin, bool resolvedLabel)
{
    m_outputPicker = new FilePicker(this, QStringLiteral("Output folder:"), ChooserMode::Folder);
    m_outputPicker->set(m_prefs.outputFolder());
    addRow(m_outputPicker, margin, margin);
    if (resolvedLabel) {
        m_resolvedLabel = new QLabel(this);
        m_resolvedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_resolvedLabel->setContentsMargins(30, 0, 30, 0);
        m_form->addWidget(m_resolvedLabel);
    }
}

void BatchTab::addRenameRows(const QString &example)
{
    auto *row = new LabelledRow(this, QString());
    m_renameCheck = row->place(new QCheckBox(QStringLiteral("Rename output files"), row));
    row->stretch();
    connect(m_renameCheck, &QCheckBox::toggled, this, &BatchTab::toggleRename);
    addRow(row, 2, 4);

    auto *fields = new LabelledRow(this, QString());
    fields->place(new QLabel(QStringLiteral("Base name:"), fields));
    fields->gap(4);
    m_baseEntry = fields->place(new QLineEdit(fields));
    m_baseEntry->setFixedWidth(charWidth(m_baseEntry, 24) + 8);
    fields->gap(16);
    fields->place(new QLabel(QStringLiteral("Start number:"), fields));
    fields->gap(4);
    m_startEntry = fields->place(new QLineEdit(QStringLiteral("001"), fields));
    m_startEntry->setFixedWidth(charWidth(m_startEntry, 6) + 8);
    fields->gap(8);
    fields->place(new QLabel(example, fields));
    fields->stretch();
    m_renameFields = addRow(fields, 0, 4);
    m_renameFields->hide();
}

void BatchTab::addSeparator(int margin)
{
    addRow(separatorRow(this, m_colours.BORDER), margin, margin);
}

void BatchTab::addButtonRow(const QString &startText, int barLength, int margin)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_startButton = new QPushButton(startText, row);
    m_cancelButton = new QPushButton(QStringLiteral("⛔  Cancel"), row);
    m_cancelButton->setEnabled(false);
    m_jobStatus = new JobStatus(row, [this] { return progressText(); });
    m_progress = new BusyBar(row);
    m_progress->setFixedWidth(barLength);
    layout->addWidget(m_startButton);
    layout->addSpacing(8);
    layout->addWidget(m_cancelButton);
    layout->addSpacing(8);
    layout->addWidget(m_jobStatus->openButton());
    layout->addSpacing(16);
    layout->addWidget(m_progress);
    layout->addSpacing(10);
    layout->addWidget(m_jobStatus->label());
    layout->addStretch(1);
    connect(m_startButton, &QPushButton::clicked, this, &BatchTab::start);
    connect(m_cancelButton, &QPushButton::clicked, this, &BatchTab::cancel);
    addRow(row, margin, margin);
}

void BatchTab::addLog(int lines)
{
    auto *caption = new QLabel(QStringLiteral("  Output log:"), this);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_form->addWidget(caption);
    m_log = new LogPanel(this, lines, m_colours.ENTRY, QStringLiteral("#c8c8d8"));
    addRow(m_log, 0, 10);
    m_form->setStretchFactor(m_log, 1);
}

// ---- the lifecycle -------------------------------------------------------------------------

SourceMode BatchTab::sourceMode() const
{
    for (auto it = m_modeButtons.begin(); it != m_modeButtons.end(); ++it) {
        if (it.value()->isChecked())
            return it.key();
    }
    return SourceMode::Single;
}

void BatchTab::toggleMode()
{
    const SourceMode mode = sourceMode();
    // Hidden rows keep their contents; each shows again in its own place above the output row.
    m_filePicker->setVisible(mode == SourceMode::Single);
    if (m_multiRow)
        m_multiRow->setVisible(mode == SourceMode::Multi);
    m_folderPicker->setVisible(mode == SourceMode::Batch);
}

void BatchTab::browseMulti()
{
    m_selectedFiles = browseMultiFiles(this, m_sourceTypes, m_multiTitle);
    m_selectionLabel->setText(selectionSummary(m_selectedFiles));
}

void BatchTab::toggleRename()
{
    m_renameFields->setVisible(m_renameCheck->isChecked());
}

void BatchTab::start()
{
    if (!precheck())
        return;
    const auto warn = [this](const QString &title, const QString &text) {
        messageBox(this, BoxKind::Warning, title, text);
    };

    QStringList queue;
    switch (sourceMode()) {
    case SourceMode::Single: {
        const QString path = m_filePicker->get();
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            warn(QStringLiteral("No file"), QStringLiteral("Please select a source file."));
            return;
        }
        queue = {path};
        break;
    }
    case SourceMode::Multi: {
        if (m_selectedFiles.isEmpty()) {
            warn(QStringLiteral("No files"), m_texts.noFiles);
            return;
        }
        if (m_texts.checkMissing) {
            const auto missing = std::count_if(m_selectedFiles.begin(),
                                               m_selectedFiles.end(),
                                               [](const QString &path) {
                                                   return !QFileInfo(path).isFile();
                                               });
            if (missing > 0) {
                warn(QStringLiteral("Missing files"),
                     QStringLiteral("%1 file(s) no longer found on disk.").arg(missing));
                return;
            }
        }
        queue = m_selectedFiles;
        break;
    }
    case SourceMode::Batch: {
        const QString folder = m_folderPicker->get();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            warn(QStringLiteral("No folder"), m_texts.noFolder);
            return;
        }
        QString error;
        queue = scanFolder(folder, scanExtensions(), scanFilter(), &error);
        if (!error.isEmpty()) {
            warn(QStringLiteral("Folder not readable"),
                 QStringLiteral("Could not read the folder %1:\n%2").arg(folder, error));
            return;
        }
        if (queue.isEmpty()) {
            messageBox(this,
                       BoxKind::Information,
                       QStringLiteral("Nothing found"),
                       nothingFoundText());
            return;
        }
        break;
    }
    }

    captureBatch();
    m_log->clear();
    ++m_batch;
    m_queue = queue;
    m_cancelled = false;
    m_batchFiles = int(queue.size());
    m_doneCount = 0;
    m_failedCount = 0;
    m_photoSeconds = 0;
    m_photosFinished = 0;
    m_claimed.clear();
    m_sourceIds.clear();
    for (const QString &path : std::as_const(m_queue)) {
        FileId id;
        if (fileId(path, &id))
            m_sourceIds.insert(id);
    }
    setRunning(true);
    m_jobStatus->started();
    if (m_startEntry)
        m_renameCounter = parseStartNumber(m_startEntry->text());
    processNext();
}

void BatchTab::processNext()
{
    if (m_queue.isEmpty() || !m_running) {
        complete();
        return;
    }
    const QString src = m_queue.takeFirst();
    QString wanted;
    const QString out = resolveOutput(src, &wanted);
    if (out.isEmpty())
        return;

    auto job = std::make_shared<BatchJob>();
    job->batch = m_batch;
    job->src = src;
    QString error;
    if (!job->output.reserve(out, &error)) {
        failSource(src,
                   QStringLiteral("could not write in %1 (%2).")
                       .arg(QFileInfo(out).absolutePath(), error));
        return;
    }

    const QString name = baseName(src);
    m_log->append(m_texts.started.arg(name, m_texts.startedOutputName ? baseName(out) : out));
    if (!wanted.isEmpty())
        m_log->append(QStringLiteral("⚠  Another source of this batch is already saved as %1; "
                                     "this one is saved as %2.")
                          .arg(wanted, baseName(out)));
    m_statusCb(m_texts.status.arg(name));
    m_current = job;
    m_live.append(job);
    job->clock.start();
    runJob(job);
    m_jobStatus->refresh();
}

QString BatchTab::resolveOutput(const QString &inPath, QString *wanted)
{
    const QString folder = outputFolder(m_rule, m_outputPicker->get(), inPath);
    QString error;
    if (!ensureFolder(folder, &error)) {
        failSource(inPath,
                   QStringLiteral("could not create the output folder %1 (%2).").arg(folder, error));
        return {};
    }
    // A source given as a bare file name lives in the working folder.
    const QString shownFolder = folder.isEmpty() ? QDir::currentPath() : folder;
    if (m_resolvedLabel)
        m_resolvedLabel->setText(QStringLiteral("→ Output: ") + shownFolder);

    QString name;
    if (m_renameCheck && m_renameCheck->isChecked()) {
        QString base = m_baseEntry->text().trimmed();
        if (base.isEmpty())
            base = QStringLiteral("output");
        name = base + renameNumber(m_renameCounter++) + renameExtension();
    } else {
        name = outputName(inPath);
    }

    // Outputs are told apart by their real folder, so two spellings of one folder are one.
    const QString realFolder = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder)
                                   .canonicalFilePath();
    const auto isSource = [this, &folder](const QString &file) {
        FileId id;
        return fileId(joinPath(folder, file), &id) && m_sourceIds.contains(id);
    };
    if (m_claimed.contains(joinPath(realFolder, name))) {
        // Two sources of one batch with the same output name (a.mov, a.mp4) both survive.
        const QString stem = fileStem(name);
        const QString extension = name.mid(stem.size());
        QString variant;
        for (int n = 2;; ++n) {
            variant = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
            if (!m_claimed.contains(joinPath(realFolder, variant)) && !isSource(variant))
                break;
        }
        *wanted = name;
        name = variant;
    }
    const QString out = joinPath(folder, name);
    // Never write over a source of this batch, whatever path leads to it.
    if (isSource(name)) {
        failSource(inPath,
                   QStringLiteral("not converted: its output %1 is a source file of this batch, "
                                  "and source files are never replaced.")
                       .arg(out));
        return {};
    }
    m_claimed.insert(joinPath(realFolder, name));
    return out;
}

void BatchTab::failSource(const QString &src, const QString &why)
{
    ++m_failedCount;
    m_log->append(QStringLiteral("\n⚠  %1: %2").arg(baseName(src), why));
    m_log->append(m_texts.failed.arg(baseName(src)));
    // Go on from the event loop, so a long run of failing sources never nests calls.
    const quint64 batch = m_batch;
    QTimer::singleShot(0, this, [this, batch] {
        if (batch == m_batch && m_running)
            processNext();
    });
}

void BatchTab::runJob(const BatchJobPtr &job)
{
    auto *runner = new FFmpegRunner(m_prefs.text("ffmpeg_path", QStringLiteral("ffmpeg")), this);
    job->runner = runner;
    // Absolute paths: no file name can then pass for an option or a protocol.
    const QStringList args = jobArgs(QFileInfo(job->src).absoluteFilePath(),
                                     QFileInfo(job->output.tempPath()).absoluteFilePath());
    runner->run(args, jobLog(job), [this, job](bool ok) { onDone(job, ok); });
}

std::function<void(const QString &)> BatchTab::jobLog(const BatchJobPtr &job)
{
    return [this, job = std::weak_ptr<BatchJob>(job)](const QString &line) {
        const BatchJobPtr live = job.lock();
        // A stopped job of an earlier batch stays out of the new batch's log.
        if (!live || live->batch != m_batch)
            return;
        m_log->append(line);
        if (!live->photo)
            live->progress.feed(line, live->clock.elapsed() / 1000.0);
    };
}

void BatchTab::runPhotoJob(const BatchJobPtr &job, const PhotoOptions &opts)
{
    job->photo = true;
    startPhotoJob(QFileInfo(job->src).absoluteFilePath(),
                  QFileInfo(job->output.tempPath()).absoluteFilePath(),
                  opts,
                  m_photoBox,
                  jobLog(job),
                  [this, job](bool ok) { onDone(job, ok); });
}

void BatchTab::stopJob(const BatchJobPtr &job)
{
    if (job->runner)
        job->runner->cancel();
}

void BatchTab::onDone(const BatchJobPtr &job, bool ok)
{
    if (job->ended)
        return;
    job->ended = true;
    if (job->runner) {
        job->runner->deleteLater();
        job->runner = nullptr;
    }
    m_live.removeOne(job);
    QString error;
    if (ok)
        ok = job->output.commit(&error);
    job->output.discard();
    // The end of a job from an earlier batch changes nothing in the batch now running.
    if (job->batch != m_batch)
        return;
    if (m_current == job)
        m_current.reset();
    if (job->photo) {
        m_photoSeconds += job->clock.elapsed() / 1000.0;
        ++m_photosFinished;
    }
    if (ok) {
        ++m_doneCount;
        m_jobStatus->outputSaved(job->output.finalPath());
    } else {
        ++m_failedCount;
    }
    if (!error.isEmpty())
        m_log->append(
            QStringLiteral("⚠  Could not save %1: %2").arg(job->output.finalPath(), error));
    m_log->append((ok ? m_texts.done : m_texts.failed).arg(baseName(job->src)));
    processNext();
}

void BatchTab::complete()
{
    if (!m_cancelled)
        m_jobStatus->finished(m_doneCount, m_failedCount);
    setRunning(false);
    m_statusCb(m_texts.complete);
    if (m_resolvedLabel)
        m_resolvedLabel->clear();
}

void BatchTab::cancel()
{
    m_cancelled = true;
    m_jobStatus->stopped();
    m_queue.clear();
    if (m_current)
        stopJob(m_current);
    setRunning(false);
    m_statusCb(QStringLiteral("Cancelled."));
    if (m_resolvedLabel)
        m_resolvedLabel->clear();
    if (m_texts.cancelLine)
        m_log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

void BatchTab::setRunning(bool state)
{
    m_running = state;
    m_startButton->setEnabled(!state);
    m_cancelButton->setEnabled(state);
    if (state)
        m_progress->start();
    else
        m_progress->stop();
}

QString BatchTab::progressText() const
{
    std::optional<double> fraction;
    std::optional<double> remaining;
    if (m_current) {
        const double elapsed = m_current->clock.elapsed() / 1000.0;
        if (!m_current->photo) {
            fraction = m_current->progress.fraction();
            remaining = m_current->progress.remaining(elapsed);
        } else if (m_photosFinished > 0) {
            // Photos take about as long as the ones before them.
            const double average = m_photoSeconds / m_photosFinished;
            remaining = average * m_queue.size() + std::max(0.0, average - elapsed);
        }
    }
    // The file under way is the last one taken from the queue.
    return ::progressText(m_batchFiles - int(m_queue.size()), m_batchFiles, fraction, remaining);
}

// ---- drag and drop -------------------------------------------------------------------------

qsizetype BatchTab::usableCount(const QList<QUrl> &urls) const
{
    return ::usableCount(urls, scanExtensions(), scanFilter());
}

void BatchTab::takeDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        m_log->append(DROP_NOT_FILES);
        return;
    }
    beforeDrop(urls);
    const DroppedItems items = sortDropped(urls, scanExtensions(), scanFilter());
    if (!items.refused.isEmpty())
        m_log->append(dropRefusedLine(items.refused));

    if (!items.folders.isEmpty() && m_modeButtons.contains(SourceMode::Batch)) {
        m_folderPicker->set(items.folders.first());
        m_modeButtons.value(SourceMode::Batch)->setChecked(true);
        if (items.folders.size() + items.files.size() > 1)
            m_log->append(QStringLiteral("⚠  One folder at a time: using %1.")
                              .arg(baseName(items.folders.first())));
    } else if (items.files.size() > 1 && m_modeButtons.contains(SourceMode::Multi)) {
        m_selectedFiles = items.files;
        m_selectionLabel->setText(selectionSummary(m_selectedFiles));
        m_modeButtons.value(SourceMode::Multi)->setChecked(true);
    } else if (!items.files.isEmpty()) {
        m_filePicker->set(items.files.first());
        m_modeButtons.value(SourceMode::Single)->setChecked(true);
        if (items.files.size() > 1)
            m_log->append(ONE_FILE_LINE.arg(baseName(items.files.first())));
    }
}
