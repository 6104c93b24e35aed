/*
 * Runs a tab's batch from the form to the last log line: it builds the shared rows, collects the
 * sources, checks and reads them, and hands them to BatchRunner, which calls back for names and
 * jobs. Start goes through up to three stages, each ending in a signal: a check on the thread pool
 * (checkThenBegin, onChecked), a read of the media headers (readThenBegin, onRead), and begin().
 * captureForm() copies trim, join and volume choices into the m_batch… members at the click, and
 * the job builders use those copies rather than the widgets. setRunning() switches the form
 * between idle and busy, and each way out of a started check or read has to turn it off again. The
 * join list is filled separately, with its own listing and reader, and its reports are reused at
 * Start.
 */
#include "batch_tab.h"

#include "core/files/disk_space.h"
#include "core/files/names.h"
#include "core/files/output_record.h"
#include "core/jobs/batch_runner.h"
#include "core/jobs/progress.h"
#include "core/media/ffmpeg_job.h"
#include "core/media/join.h"
#include "core/media/loudness.h"
#include "core/media/trim.h"
#include "core/prefs.h"
#include "ui/form_scroll.h"
#include "ui/job_status.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// What Start's look at the sources found: the sources in order and their identities, or why
// the batch can't begin.
struct SourceCheck
{
    // Filled on a pool thread and handed over whole in onChecked(). The order counts: rename
    // numbers go by a source's place in this list.
    QStringList sources;
    // Taken from the final list, after earlier outputs have been left out of it, and passed on to
    // the runner with the batch.
    QSet<FileId> ids;
    QString folder;        // the folder listed, if any
    QString error;         // why it could not be listed
    qsizetype missing = 0; // chosen files that have gone since
    QString root;          // the top of a tree of sources, whose folders the outputs repeat
    QList<QPair<QString, QString>> unreadable; // folders of the tree that could not be listed
    // What the subfolders hold when they are not included: sources, and the folders below the
    // top that hold them.
    qsizetype leftOutFiles = 0;
    qsizetype leftOutFolders = 0;
    QStringList badNames;       // files left out for names that are not valid text
    QStringList earlierOutputs; // files left out as outputs of other sources beside them
    QSet<QString> done;         // sources whose outputs are there already, to be skipped
};

namespace {

// What Start says of the files it left out for names that are not valid text.
QString badNamesText(const QStringList &names)
{
    // The list must hold at least one name, as the first is quoted in both texts; the callers test
    // for that.
    if (names.size() == 1)
        return QStringLiteral("Left out %1: its name is not valid text, so it can't be opened by "
                              "it. Rename it to convert it.")
            .arg(names.first());
    return QStringLiteral("Left out %1 files whose names are not valid text, so they can't be "
                          "opened by them (%2, …). Rename them to convert them.")
        .arg(QString::number(names.size()), names.first());
}

// How long Start may walk the subfolders it doesn't include, to say what they hold.
constexpr int LEFT_OUT_WALK_MS = 2000;
// The most folders that could not be read that the log names one by one.
constexpr qsizetype UNREADABLE_LINES = 10;
// How long the reading of the sources at Start goes on before the status bar counts it.
constexpr qint64 READ_STATUS_MS = 2000;
// How long the sources stay as they are before the join's list is filled with them: typing a
// folder's name changes them at each key.
constexpr int JOIN_REFILL_MS = 300;

// The name that "name (2).ext" numbers; empty for a name without a number. By hand: a scan
// asks it of every file.
QString unnumberedName(const QString &name)
{
    // The last " (" is taken, so in "a (1) (2).mp4" only the 2 counts as the number. For "clip
    // (2).mp4" open is 4 and close is 7, the digit lies between them, and "clip" + ".mp4" comes
    // back. A name that begins with " (" has nothing to number and gives an empty text.
    const qsizetype open = name.lastIndexOf(QLatin1String(" ("));
    const qsizetype close = open > 0 ? name.indexOf(u')', open + 2) : -1;
    // Covers three cases at once: no opening bracket, no closing one (close is -1), and empty
    // brackets, where close equals open + 2.
    if (close <= open + 2)
        return {};
    for (qsizetype i = open + 2; i < close; ++i) {
        if (name.at(i) < u'0' || name.at(i) > u'9')
            return {};
    }
    const QString extension = name.mid(close + 1);
    // After the bracket there may be nothing or one extension. "a (2)b.mp4" fails as the rest
    // doesn't start with a dot, and "a (2).tar.gz" fails on its second dot.
    if (!extension.isEmpty() && (!extension.startsWith(u'.') || extension.indexOf(u'.', 1) >= 0))
        return {};
    return name.left(open) + extension;
}

// Leaves out of the sources an earlier run's outputs of other sources beside them, and returns
// those: the files that the name pattern makes of them (numbered too, as when two sources want
// one name), and, with `renaming` (whose names say nothing of their sources), the files marked
// as made from one of them.
QStringList dropEarlierOutputs(QStringList *sources,
                               const std::function<QString(const QString &)> &namer,
                               bool renaming)
{
    // A copy of the full list, made before anything is removed: a file still counts as the maker
    // of another even if it is itself left out.
    const QSet<QString> all(sources->cbegin(), sources->cend());
    QSet<QString> outputs;
    for (const QString &source : std::as_const(*sources)) {
        const QString name = namer(source);
        // A pattern that gives a source its own name would otherwise mark that source as an output
        // and empty the list. Only outputs beside their sources are looked for, so the name is
        // joined to the source's own folder.
        if (name != baseName(source))
            outputs.insert(joinPath(folderPart(source), name));
    }
    // With a namer that adds "_audio", the sources a.mp4, a_audio.mp3 and "a_audio (2).mp3" leave
    // just a.mp4: the second is the name made of the first, and the third is that name with a
    // number.
    const auto isOutput = [&](const QString &source) {
        const QString folder = folderPart(source);
        const QString unnumbered = unnumberedName(baseName(source));
        if (outputs.contains(source)
            || (!unnumbered.isEmpty() && outputs.contains(joinPath(folder, unnumbered))))
            return true;
        if (!renaming)
            return false;
        // Reached only when renaming, so that a batch with telling names is spared this look at
        // each file. The maker must be another file, in the same folder and in this batch; a mark
        // that names the file itself or one that is absent leaves it a source.
        const QString maker = madeFrom(source);
        return !maker.isEmpty() && maker != baseName(source)
               && all.contains(joinPath(folder, maker));
    };
    // The predicate both decides and records, so the dropped files are returned in the order they
    // had among the sources.
    QStringList dropped;
    sources->removeIf([&](const QString &source) {
        if (!isOutput(source))
            return false;
        dropped.append(source);
        return true;
    });
    return dropped;
}

// `one` is used as it stands and `many` must hold a %1 for the number. Zero takes the plural text.
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return count == 1 ? one : many.arg(count);
}

} // namespace

// Builds no rows: the derived constructor calls the add… methods it wants, and members of rows it
// leaves out stay null. That is why much of this code tests a widget before using it. The runner's
// signals are connected here already, and their handlers look up the log and labels only when a
// signal arrives.
BatchTab::BatchTab(QWidget *parent,
                   Prefs &prefs,
                   const Colours &colours,
                   StatusCb statusCb,
                   OutputRule rule,
                   BatchTexts texts)
    : Tab(parent, prefs, colours, std::move(statusCb))
    , m_form(makeForm())
    , m_rule(rule)
    , m_texts(std::move(texts))
    , m_runner(new BatchRunner(this))
{
    acceptFileDrops(this, [this](const QList<QUrl> &urls) { takeDrop(urls); });
    connect(m_runner, &BatchRunner::outputFolderChosen, this, [this](const QString &folder) {
        if (m_resolvedLabel)
            m_resolvedLabel->setText(QStringLiteral("→ Output: ") + folder);
    });
    connect(m_runner, &BatchRunner::jobStarted, this, &BatchTab::onJobStarted);
    connect(m_runner, &BatchRunner::sourceFailed, this, &BatchTab::onSourceFailed);
    connect(m_runner, &BatchRunner::sourceSkipped, this, &BatchTab::onSourceSkipped);
    connect(m_runner, &BatchRunner::logLine, this, [this](const QString &line) {
        m_log->append(line);
    });
    connect(m_runner, &BatchRunner::jobEnded, this, &BatchTab::onJobEnded);
    connect(m_runner, &BatchRunner::finished, this, &BatchTab::complete);
}

// The runner, a child, stops what still runs as the tab goes and leaves no half-written file.
BatchTab::~BatchTab() = default;

// ---- the form ------------------------------------------------------------------------------

void BatchTab::addModeRow(const QList<QPair<SourceMode, QString>> &modes, int top, int bottom)
{
    // Must come before addSourceRows(), which makes the several-files row only if that mode is
    // offered here. `modes` has to include Single, because its button is checked below without a
    // test.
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
    // Checked before the signals are connected: toggleMode() uses the source rows, which don't
    // exist yet at this point.
    m_modeButtons.value(SourceMode::Single)->setChecked(true);
    for (QRadioButton *button : std::as_const(m_modeButtons)) {
        // A change of mode toggles two buttons, the old one off and the new one on; acting only on
        // the second runs toggleMode() once per change.
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                toggleMode();
        });
    }
    addRow(row, top, bottom);
}

// Makes the rows for each mode and hides those that Single doesn't use, to match the button
// checked in addModeRow(). Trim and join rows connect to widgets made here, so they are added
// afterwards.
void BatchTab::addSourceRows(const FileTypes &types, const QString &multiTitle, int margin)
{
    m_sourceTypes = types;
    m_filePicker = new FilePicker(this, QStringLiteral("Source file:"), ChooserMode::File, types);
    addRow(m_filePicker, margin, margin);

    // Without the Multi mode m_multiRow stays null, which toggleMode() checks for; the title is
    // then not kept either.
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
        m_multiRow = addRow(row, margin, margin);
        m_multiRow->hide();
    }

    m_folderPicker = new FilePicker(this, QStringLiteral("Source folder:"), ChooserMode::Folder);
    addRow(m_folderPicker, margin, margin)->hide();

    auto *options = new LabelledRow(this, QString());
    m_subfoldersCheck = options->place(new QCheckBox(QStringLiteral("Include subfolders"), options));
    options->gap(16);
    m_skipDoneCheck = options->place(
        new QCheckBox(QStringLiteral("Skip files already done"), options));
    new Tooltip(m_subfoldersCheck,
                QStringLiteral("Also take the files in the folders inside this one.\n"
                               "The outputs keep the same folders inside the output folder."));
    new Tooltip(m_skipDoneCheck,
                QStringLiteral("Leave out files whose output is already there and newer,\n"
                               "and don't take an earlier run's outputs as new files."));
    // Both checks live in one row, so showing or hiding that row for the folder mode takes them
    // together. Hidden, they keep their ticks, but start() reads them only for a folder.
    m_folderOptions = addRow(options, 0, margin);
    m_folderOptions->hide();
}

// Starts with the folder from the preferences; applyDefaults() can replace it later. Without
// `resolvedLabel` the "→ Output" line doesn't exist, and the places that write to it skip it.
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

// Optional for a tab: without these rows isRenaming() is false and the base and start entries are
// null. The example text is shown beside the fields.
void BatchTab::addRenameRows(const QString &example)
{
    auto *row = new LabelledRow(this, QString());
    m_renameCheck = row->place(new QCheckBox(QStringLiteral("Rename output files"), row));
    connect(m_renameCheck, &QCheckBox::toggled, this, &BatchTab::toggleRename);
    addRow(row, 2, 4);

    // Each label is placed directly before its entry because LabelledRow names a control after the
    // label placed just ahead of it; the gaps between them don't break that link.
    auto *fields = new LabelledRow(this, QString());
    fields->place(new QLabel(QStringLiteral("Base name:"), fields));
    fields->gap(4);
    // Narrower in a narrow window, and the example wraps, so the row fits any width.
    m_baseEntry = fields->add(new QLineEdit(fields));
    m_baseEntry->setMinimumWidth(charWidth(m_baseEntry, 14) + 8);
    m_baseEntry->setMaximumWidth(charWidth(m_baseEntry, 24) + 8);
    fields->gap(16);
    fields->place(new QLabel(QStringLiteral("Start number:"), fields));
    fields->gap(4);
    m_startEntry = fields->place(new QLineEdit(QStringLiteral("001"), fields));
    m_startEntry->setFixedWidth(charWidth(m_startEntry, 6) + 8);
    fields->gap(8);
    fields->place(new QLabel(example, fields))->setWordWrap(true);
    m_renameFields = addRow(fields, 0, 4);
    m_renameFields->hide();
}

// The caller places the check and keeps the pointer: unlike the even volume check, it is not
// remembered here, so the tab itself has to read it when it builds its arguments.
QCheckBox *BatchTab::makeRemoveLocationCheck(QWidget *parent)
{
    auto *check = new QCheckBox(QStringLiteral("Remove location"), parent);
    new Tooltip(check,
                QStringLiteral("Leaves out where the video was recorded (the place phones write "
                               "into it).\nIts date and everything else stay."));
    return check;
}

// Remembers the check so that captureForm() can read it for the batch; a tab that never calls this
// runs without volume evening. The leading :: picks the free function that builds the check.
QCheckBox *BatchTab::makeEvenVolumeCheck(QWidget *parent, const QString &tipMore)
{
    m_evenVolumeCheck = ::evenVolumeCheck(parent, tipMore);
    return m_evenVolumeCheck;
}

// Has to run at each Start before any check or read, since those take time and the form could
// change meanwhile. It also clears the last batch's join plan, which outputLength() and the job
// builders would otherwise still follow. The tab's own values are taken last, in captureBatch().
void BatchTab::captureForm()
{
    // A check that is ticked but greyed out doesn't count, and neither does one the tab never
    // made.
    m_batchEvenVolume = m_evenVolumeCheck && m_evenVolumeCheck->isEnabled()
                        && m_evenVolumeCheck->isChecked();
    // A batch of several files is never trimmed, nor a file other than the one the part was
    // chosen on.
    m_batchTrim.reset();
    // Paths are compared in absolute form, as setTrim() stored them, so a relative and a full
    // spelling of the same path agree.
    if (m_trim && sourceMode() == SourceMode::Single && editsMedia()
        && QFileInfo(m_filePicker->get()).absoluteFilePath() == m_trimSource)
        m_batchTrim = m_trim;
    m_batchJoins = joinWanted();
    m_batchJoin.reset();
    captureBatch();
}

// Valid only after captureForm(), whose copies it reads. The extra lines appear only when their
// option is on, so a batch without them keeps the tab's plain recipe.
QString BatchTab::batchRecipe() const
{
    QString text = recipe();
    if (m_batchEvenVolume)
        text += QStringLiteral("\neven_volume=1");
    // Seventeen significant digits tell any two different doubles apart, so even a tiny change of
    // the part gives another recipe. A part from 1.5 to 3 seconds is written as "part=1.5-3".
    if (m_batchTrim)
        text += QStringLiteral("\npart=%1-%2")
                    .arg(QString::number(m_batchTrim->range.start, 'g', 17),
                         QString::number(m_batchTrim->range.end, 'g', 17));
    if (m_batchJoins)
        text += QStringLiteral("\njoined=1");
    return text;
}

// Needs the file picker, so it follows addSourceRows(). The row asks for two things, choosing a
// part or going back to the whole file, and both end in setTrim(), which is what updates the text
// shown.
void BatchTab::addTrimRow(int margin)
{
    m_trimRow = new TrimRow(this);
    connect(m_trimRow, &TrimRow::chooseClicked, this, &BatchTab::chooseTrim);
    connect(m_trimRow, &TrimRow::wholeClicked, this, [this] { setTrim(std::nullopt); });
    // A part chosen on one file means nothing for another.
    connect(m_filePicker->entry(), &QLineEdit::textChanged, this, [this] {
        // Only a path that leads elsewhere clears the part: writing the same file's path in
        // another form keeps it.
        if (m_trim && QFileInfo(m_filePicker->get()).absoluteFilePath() != m_trimSource)
            setTrim(std::nullopt);
    });
    addRow(m_trimRow, margin, margin);
    showEditRows();
}

// Trim belongs to a single source and join to several, so the two are never shown together. Called
// while the form is still being built, it copes with either row missing; once m_joinCheck is set
// here, the list and the timer exist too, because addJoinRows() makes them before its first call.
void BatchTab::showEditRows()
{
    if (m_trimRow)
        m_trimRow->setVisible(sourceMode() == SourceMode::Single && editsMedia());
    if (!m_joinCheck)
        return;
    const bool several = sourceMode() != SourceMode::Single && editsMedia();
    m_joinCheck->parentWidget()->setVisible(several);
    m_joinList->setVisible(several && m_joinCheck->isChecked());
    // Starting a running single-shot timer sets it back, so a burst of changes ends in one fill,
    // 300 ms after the last of them.
    if (joinWanted())
        m_joinRefill->start();
}

// Follows addSourceRows(), whose folder entry and subfolders check it listens to. Anything that
// changes the sources restarts the refill timer instead of filling the list directly.
void BatchTab::addJoinRows(int margin)
{
    auto *row = new LabelledRow(this, QString());
    m_joinCheck = row->place(new QCheckBox(QStringLiteral("Join into one file"), row));
    new Tooltip(m_joinCheck,
                QStringLiteral("Put the files together, one after another, into a single file\n"
                               "named after the first, in the order of the list below."));
    addRow(row, margin, margin);
    m_joinList = new JoinList(this);
    addRow(m_joinList, 0, margin);
    m_joinRefill = new QTimer(this);
    m_joinRefill->setSingleShot(true);
    m_joinRefill->setInterval(JOIN_REFILL_MS);
    connect(m_joinRefill, &QTimer::timeout, this, &BatchTab::fillJoinList);
    // Ticking shows the list and starts the timer through showEditRows(). Unticking calls
    // fillJoinList() at once, which finds no join wanted, stops a fill under way and empties the
    // list.
    connect(m_joinCheck, &QCheckBox::toggled, this, [this] {
        showEditRows();
        if (!joinWanted())
            fillJoinList();
    });
    const auto refill = [this] {
        if (joinWanted())
            m_joinRefill->start();
    };
    connect(m_folderPicker->entry(), &QLineEdit::textChanged, this, refill);
    connect(m_subfoldersCheck, &QCheckBox::toggled, this, refill);
    showEditRows();
}

// The check keeps its tick while hidden in Single mode or when the tab doesn't edit the media, so
// the tick alone doesn't mean that a join is asked for.
bool BatchTab::joinWanted() const
{
    return m_joinCheck && m_joinCheck->isChecked() && sourceMode() != SourceMode::Single
           && editsMedia();
}

// Fills the list in two steps that leave the window free: the files are listed on the thread pool,
// then a MediaProber reads them, and showJoinClips() sorts and shows them. Each new call first
// ends the one before. Both steps compare the generation they began with: if fill 3 is still
// reading when fill 4 starts, its end sees 4 and does nothing.
void BatchTab::fillJoinList()
{
    // What a fill under way finds is of sources as they were.
    ++m_joinGeneration;
    // The worker holds its own share of this flag, so letting go of it below doesn't take it away
    // from a scan that is still looking at it.
    if (m_stopJoinListing)
        m_stopJoinListing->store(true);
    m_stopJoinListing.reset();
    if (m_joinListing)
        m_joinListing->disconnect(this);
    m_joinListing = nullptr;
    if (m_joinReader)
        m_joinReader->abandon();
    m_joinReader = nullptr;
    // This comes after the clean-up above, so a call with no join wanted serves to stop a fill.
    if (!joinWanted()) {
        m_joinList->showStatus({});
        return;
    }
    std::function<QStringList()> listing;
    if (sourceMode() == SourceMode::Multi) {
        if (m_selectedFiles.isEmpty()) {
            m_joinList->showStatus(QStringLiteral("Choose the files first."));
            return;
        }
        // The listing runs on another thread and therefore gets a copy of the choice, which a
        // later Browse can't change under it.
        listing = [files = m_selectedFiles] {
            return files;
        };
    } else {
        const QString folder = m_folderPicker->get();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            m_joinList->showStatus(QStringLiteral("Choose the folder first."));
            return;
        }
        m_stopJoinListing = std::make_shared<std::atomic_bool>(false);
        // Everything the scan needs is read from the form now, on the window's thread, because
        // widgets must not be touched from the pool. The output folder is passed along so that a
        // tree scan leaves it out.
        listing = [folder,
                   extensions = scanExtensions(),
                   filter = scanFilter(),
                   tree = m_subfoldersCheck->isChecked(),
                   excluded = outputTopFor(folder),
                   stop = m_stopJoinListing] {
            // The flat scan gets no place for its error or bad names: the list just shows what was
            // found, and Start makes its own scan and reports those. Only the tree scan takes the
            // stop flag.
            return tree ? scanTree(folder, extensions, filter, excluded, stop.get()).sources
                        : scanFolder(folder, extensions, filter, nullptr, nullptr);
        };
    }
    m_joinList->showStatus(QStringLiteral("Looking at the files…"));
    const int generation = m_joinGeneration;
    auto *watcher = new QFutureWatcher<QList<ListedFile>>(this);
    m_joinListing = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Done before the generation is compared, so a watcher whose result is out of date is
        // freed as well.
        watcher->deleteLater();
        if (generation != m_joinGeneration)
            return;
        m_joinListing = nullptr;
        const QList<ListedFile> found = watcher->result();
        if (found.isEmpty()) {
            m_joinList->showStatus(nothingFoundText());
            return;
        }
        m_joinList->showStatus(QStringLiteral("Reading %1 files…").arg(found.size()));
        QStringList paths;
        for (const ListedFile &file : found)
            paths << file.path;
        m_joinReader = new MediaProber(m_prefs.ffprobePath(), this);
        // The list goes along by value, because showJoinClips() pairs each report with the file at
        // the same index.
        connect(m_joinReader, &MediaProber::finished, this, [this, found, generation] {
            if (generation == m_joinGeneration)
                showJoinClips(found);
        });
        m_joinReader->start(paths);
    });
    // Size and time are noted here, before the media is read. If a file changes during or after
    // the reading, takeListedReports() sees a difference and has it read again. Earlier joins'
    // outputs and paths that are not regular files are left out.
    watcher->setFuture(QtConcurrent::run([listing] {
        QList<ListedFile> found;
        const QStringList paths = listing();
        const QSet<QString> earlier = earlierJoinOutputs(paths);
        for (const QString &path : paths) {
            const QFileInfo file(path);
            if (file.isFile() && !earlier.contains(path))
                found.append({file.absoluteFilePath(), file.lastModified(), file.size()});
        }
        return found;
    }));
}

// Report i belongs to file i, and the loop ends at the shorter list. Besides showing the clips it
// keeps their reports by absolute path, so that Start needn't read the same files twice.
void BatchTab::showJoinClips(const QList<ListedFile> &files)
{
    const QList<MediaInfo> reports = m_joinReader->reports();
    m_joinReader->deleteLater();
    m_joinReader = nullptr;
    QList<JoinClip> clips;
    // Only the reports of the list now shown are kept; those of an earlier folder or choice go.
    m_listedReports.clear();
    for (qsizetype i = 0; i < files.size() && i < reports.size(); ++i) {
        const ListedFile &file = files.at(i);
        clips.append({file.path, reports.at(i), file.modified});
        m_listedReports.insert(file.path, {file, reports.at(i)});
    }
    sortForJoin(clips);
    m_joinList->showClips(clips);
}

// Copies the list's reports into m_reports and returns the sources that still have to be read. A
// report is taken only if size and modification time are as they were at listing: of ten listed
// files with one edited since, nine are reused and that one comes back. It works only after
// start() has emptied m_reports.
QStringList BatchTab::takeListedReports(const QStringList &sources)
{
    QStringList toRead;
    for (const QString &source : sources) {
        const QFileInfo file(source);
        const auto listed = m_listedReports.constFind(file.absoluteFilePath());
        if (listed != m_listedReports.constEnd() && listed->first.size == file.size()
            && listed->first.modified == file.lastModified())
            m_reports.insert(file.absoluteFilePath(), listed->second);
        else
            toRead << source;
    }
    return toRead;
}

// Path, size and time are kept with the part, so that captureForm() can tell whether it is for the
// file now chosen and trimStillFits() whether that file has changed. Clearing passes no source and
// resets all of them. The trim row must exist, as its text is updated here.
void BatchTab::setTrim(const std::optional<TrimChoice> &choice, const QString &source)
{
    m_trim = choice;
    const QFileInfo file(source);
    m_trimSource = choice ? file.absoluteFilePath() : QString();
    m_trimSize = choice ? file.size() : -1;
    m_trimModified = choice ? file.lastModified() : QDateTime();
    m_trimRow->showChoice(choice);
}

// Reads the file first and opens the dialog when the report arrives, so the click returns at once.
// It does nothing while a batch runs, a read for an earlier click is under way or a dialog is
// open.
void BatchTab::chooseTrim()
{
    if (isRunning() || m_trimReader || m_trimDialog)
        return;
    const QString path = m_filePicker->get();
    // What is there but isn't a file (a pipe, a folder), the reader names.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("No file"),
                   QStringLiteral("Please choose the source file first, then the part of it to "
                                  "keep."));
        return;
    }
    const QString source = QFileInfo(path).absoluteFilePath();
    // Stays off until the report is in. setRunning() also looks at m_trimReader, so a batch that
    // ends meanwhile doesn't switch the button on too early.
    m_trimRow->chooseButton()->setEnabled(false);
    m_trimReader = new MediaProber(m_prefs.ffprobePath(), this);
    connect(m_trimReader, &MediaProber::finished, this, [this, source] {
        // value(0) gives an empty report rather than failing if the reader returned none. It is
        // copied before the reader is let go.
        const MediaInfo info = m_trimReader->reports().value(0);
        m_trimReader->deleteLater();
        m_trimReader = nullptr;
        m_trimRow->chooseButton()->setEnabled(!isRunning());
        // A batch begun meanwhile keeps the window shut.
        if (isRunning())
            return;
        // The first reason that fits is told: the reader's error, then a file without picture or
        // sound, then one without a length. Written as !(duration > 0), the last test also catches
        // a length that is not a number.
        QString why;
        if (!info.ok())
            why = info.error;
        else if (!info.video && !info.audio)
            why = QStringLiteral("it holds no picture and no sound");
        else if (!(info.duration > 0))
            why = QStringLiteral("its length could not be read");
        if (!why.isEmpty()) {
            messageBox(this,
                       BoxKind::Warning,
                       QStringLiteral("Can't choose a part"),
                       QStringLiteral("No part of “%1” can be chosen: %2.")
                           .arg(baseName(source), why));
            return;
        }
        // An earlier part is offered again only if it was chosen on this same file; otherwise the
        // dialog starts without one.
        auto *dialog = new TrimDialog(m_prefs.ffmpegPath(),
                                      m_prefs.ffprobePath(),
                                      source,
                                      info,
                                      source == m_trimSource ? m_trim : std::nullopt,
                                      mayCopyStreams(),
                                      copiesStreams(),
                                      this);
        // The dialog frees itself when closed, so its choice is fetched in the accepted handler,
        // while it still exists. open() returns at once, and closing without accepting leaves the
        // earlier part in place.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_trimDialog = dialog;
        connect(dialog, &QDialog::accepted, this, [this, dialog, source] {
            setTrim(dialog->choice(), source);
        });
        dialog->open();
    });
    m_trimReader->start({source});
}

// Called with the trimmed file's fresh report, and only when m_batchTrim is set. True lets the
// batch go on; false means the part no longer fits, and then both the batch's copy and the form's
// choice have been cleared, so the next Start takes the whole file.
bool BatchTab::trimStillFits(const MediaInfo &info)
{
    const QFileInfo file(m_trimSource);
    // Unchanged, or unreadable now: the job says what is wrong with it.
    if ((file.size() == m_trimSize && file.lastModified() == m_trimModified) || !info.ok()
        || !(info.duration > 0))
        return true;
    const QString why = trimProblem(m_batchTrim->range, info.duration);
    if (why.isEmpty()) {
        // Goes into the notes, not the log, because begin() clears the log before it writes the
        // notes. The refusal below logs directly, as no batch follows it.
        m_startNotes << QStringLiteral("ℹ  %1 has changed since the part was chosen; read again, "
                                       "the part (%2) still fits it.")
                            .arg(baseName(m_trimSource), trimText(m_batchTrim->range));
        return true;
    }
    m_log->append(QStringLiteral("⚠  %1 has changed since the part was chosen, and the part (%2) "
                                 "no longer fits it: %3 The trim is back to the whole file; "
                                 "choose the part again, or Start for the whole file.")
                      .arg(baseName(m_trimSource), trimText(m_batchTrim->range), why));
    // Cleared only after the message is written: the text needs the range and m_trimSource, and
    // setTrim() empties the latter.
    m_batchTrim.reset();
    setTrim(std::nullopt);
    return false;
}

// Without a trim the arguments pass through unchanged. Trim and join never meet in one batch,
// since captureForm() keeps a trim only in Single mode and joinWanted() refuses that mode.
QStringList BatchTab::trimmed(const QStringList &args) const
{
    return m_batchTrim ? trimmedArgs(args, m_batchTrim->range, copiesStreams()) : args;
}

// The caller makes sure there is a trim. With a part from 10 s and a copy start of 8.4 s, a stream
// copy counts from 8.4 and a conversion from 10; a copy whose key frame isn't known falls back to
// 10.
double BatchTab::keptFrom() const
{
    // A copy runs from its key frame.
    return copiesStreams() ? m_batchTrim->copyStart.value_or(m_batchTrim->range.start)
                           : m_batchTrim->range.start;
}

// A join's planned length goes first, whatever report is passed in. For a converted part from 10
// to 20 s of a file 15 s long, the end is cut to 15 and 5 s remain; if the file were only 8 s
// long, the difference of -2 is raised to 0. An unknown length is returned as it came.
double BatchTab::outputLength(const MediaInfo &info) const
{
    if (m_batchJoin)
        return m_batchJoin->length;
    if (!m_batchTrim || !(info.duration > 0))
        return info.duration;
    return std::max(0.0, std::min(m_batchTrim->range.end, info.duration) - keptFrom());
}

// A part from 10 to 20 s that is converted is counted over 10 s beginning at 10. Without trim or
// join, no length is given here.
FfmpegProgress BatchTab::jobProgress() const
{
    if (m_batchJoin)
        return FfmpegProgress::ofOutputLength(m_batchJoin->length);
    return m_batchTrim ? FfmpegProgress(m_batchTrim->range.end - keptFrom(), keptFrom())
                       : FfmpegProgress();
}

// Applied last in ffmpegJob(), after the gain, and also to the arguments of the measuring pass, so
// both passes work on the same joined sound.
QStringList BatchTab::joined(const QStringList &args) const
{
    return m_batchJoin ? joinedArgs(args, *m_batchJoin) : args;
}

// An empty value tells the job that its output is not a join. The slack goes with the length, so
// the check of the output has a tolerance to work with.
std::optional<JoinedLength> BatchTab::joinedLength() const
{
    if (!m_batchJoin)
        return std::nullopt;
    return JoinedLength{m_batchJoin->length, m_batchJoin->lengthSlack()};
}

// Needs a planned join with at least one clip. Three clips that begin with a.mp4 read "a.mp4 and 2
// more".
QString BatchTab::joinedSourcesText() const
{
    const QList<JoinClip> &clips = m_batchJoin->clips;
    return QStringLiteral("%1 and %2 more").arg(baseName(clips.first().path)).arg(clips.size() - 1);
}

// Turns the sources into one plan in m_batchJoin: it leaves out earlier joins, settles the order,
// asks whether these clips can be joined and chooses copying or converting. On false the user has
// been told and the form is idle again, so the caller only returns. The reports must be in
// m_reports by now.
bool BatchTab::planBatchJoin(const QStringList &read)
{
    QStringList paths;
    for (const QString &path : read)
        paths << QFileInfo(path).absoluteFilePath();
    // An earlier join's output beside its first file is not a file to join again.
    const QSet<QString> earlier = earlierJoinOutputs(paths);
    QList<JoinClip> clips;
    for (const QString &path : std::as_const(paths)) {
        if (earlier.contains(path)) {
            m_startNotes << QStringLiteral("ℹ  Left out %1: it is what an earlier join made.")
                                .arg(baseName(path));
            continue;
        }
        // A file without a report still goes in, with an empty one, so that joinRefusal() judges
        // the full set and no clip drops out unnoticed.
        const MediaInfo *info = sourceReport(path);
        clips.append({path, info ? *info : MediaInfo(), QFileInfo(path).lastModified()});
    }
    // The list's order, where it holds these files; else the order they were recorded in.
    const QStringList listed = m_joinList->order();
    QSet<QString> joinedPaths;
    for (const JoinClip &clip : std::as_const(clips))
        joinedPaths.insert(clip.path);
    // Both the count and the set of paths must agree: a file added, gone or left out since the
    // fill makes the list's order unusable.
    if (listed.size() == clips.size()
        && QSet<QString>(listed.begin(), listed.end()) == joinedPaths) {
        // For a list of c, a, b the places are c 0, a 1 and b 2, and sorting by them puts the
        // clips in that order. The hash saves searching the list at each comparison.
        QHash<QString, qsizetype> place;
        for (qsizetype i = 0; i < listed.size(); ++i)
            place.insert(listed.at(i), i);
        std::sort(clips.begin(), clips.end(), [&](const JoinClip &a, const JoinClip &b) {
            return place.value(a.path) < place.value(b.path);
        });
    } else {
        if (!listed.isEmpty())
            m_startNotes << QStringLiteral("ℹ  The files have changed since the list was filled: "
                                           "they are joined in the order they were recorded.");
        sortForJoin(clips);
    }
    // The form is set idle before the box opens, since the box waits for the user.
    if (const QString why = joinRefusal(clips, joinsSoundOnly()); !why.isEmpty()) {
        setRunning(false);
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Can't join"),
                   why + QStringLiteral("\n\nNothing was joined."));
        return false;
    }
    JoinPlan plan = planJoin(clips, copiesStreams(), joinsSoundOnly());
    // Held as a member because the job reads the list file in it long after this method returns.
    // Assigning a new one removes the folder of the join before. The X's are replaced with
    // characters that make the name unique.
    m_joinFolder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kettlereel-join-XXXXXX")));
    plan.workFolder = m_joinFolder->isValid() ? m_joinFolder->path() : QString();
    if (plan.way == JoinWay::Copy) {
        plan.listPath = QDir(plan.workFolder).filePath(QStringLiteral("files.ffconcat"));
        // A file of the join's own, read once: no need to wait for the disk to hold it.
        QFile list(plan.listPath);
        const QByteArray text = concatList(clips);
        // Any failure here, from a missing temporary folder to a short write, turns the plan from
        // copying into converting instead of ending the batch, and `why` keeps the reason. The
        // flush brings out write errors now and puts the text where ffmpeg can read it.
        if (plan.workFolder.isEmpty() || !list.open(QIODevice::WriteOnly)
            || list.write(text) != text.size() || !list.flush()) {
            plan.way = JoinWay::Convert;
            plan.why = QStringLiteral("the list of files could not be written");
        }
    }
    // From here on outputLength(), jobProgress(), joined() and the log texts follow the join, so
    // it is set only once the plan is final.
    m_batchJoin = plan;
    return true;
}

void BatchTab::addSeparator(int margin)
{
    addRow(separatorRow(this, m_colours.BORDER), margin, margin);
}

// Needed by each tab: setRunning(), begin() and cancel() use these buttons, the bar and the job
// status without testing them. The status display is given a function and asks for the progress
// text when it wants it.
void BatchTab::addButtonRow(const QString &startText, int barLength, int margin)
{
    auto *row = new ActionRow(this);
    m_startButton = new QPushButton(startText, row);
    m_cancelButton = new QPushButton(QStringLiteral("⛔  Cancel"), row);
    // Nothing runs yet; setRunning() keeps the two buttons opposite from then on.
    m_cancelButton->setEnabled(false);
    m_jobStatus = new JobStatus(row, [this] { return progressText(); });
    m_progress = new BusyBar(row);
    m_progress->setFixedWidth(barLength);
    row->addButton(m_startButton, 0);
    row->addButton(m_cancelButton, 8);
    row->addButton(m_jobStatus->openButton(), 8);
    row->setStatus(m_progress, m_jobStatus->label(), 16);
    connect(m_startButton, &QPushButton::clicked, this, &BatchTab::start);
    connect(m_cancelButton, &QPushButton::clicked, this, &BatchTab::cancel);
    // Every job needs it: it stays in sight under the form, which scrolls above it.
    addBelowForm(row, margin, margin);
}

// Start notes, runner messages and answers to drops all go to this log untested, so a tab has to
// add it in its constructor.
void BatchTab::addLog(int lines)
{
    // Under the form, in line with the log it names; both keep their place as the form scrolls.
    auto *caption = new QLabel(QStringLiteral("  Output log:"), this);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addBelowForm(caption, 4, 0);
    m_log = new LogPanel(this, lines, m_colours.ENTRY, QStringLiteral("#c8c8d8"));
    addBelowForm(m_log, 0, 10, 1);
}

// ---- the lifecycle -------------------------------------------------------------------------

SourceMode BatchTab::sourceMode() const
{
    // A tab without a mode row has no buttons here and counts as Single, so the rest of the code
    // needs no special case for it.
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
    m_folderOptions->setVisible(mode == SourceMode::Batch);
    showEditRows();
}

// The new choice replaces the old one as a whole, an empty one included. If a join is wanted, its
// list is filled again after the usual delay.
void BatchTab::browseMulti()
{
    m_selectedFiles = browseMultiFiles(this, m_sourceTypes, m_multiTitle);
    m_selectionLabel->setText(selectionSummary(m_selectedFiles));
    if (joinWanted())
        m_joinRefill->start();
}

void BatchTab::toggleRename()
{
    m_renameFields->setVisible(m_renameCheck->isChecked());
}

// The stages after a click depend on the mode. A single file is checked here and goes straight on
// to reading or beginning; several files or a folder go through checkThenBegin() and return, and
// onChecked() carries on from there. Problems met in this method are shown before
// setRunning(true), so a plain return leaves the form idle.
void BatchTab::start()
{
    if (!precheck())
        return;
    // What the last batch left is cleared before anything new is gathered. m_reports matters most:
    // a stale report would give a wrong length, size or sound for a file that has changed since.
    m_batchRoot.clear();
    m_batchSkipsDone = false;
    m_batchDone.clear();
    m_startNotes.clear();
    m_reports.clear();
    QStringList queue;
    switch (sourceMode()) {
    case SourceMode::Single: {
        const std::optional<QString> path = chosenFile();
        if (!path)
            return;
        queue = {*path};
        break;
    }
    case SourceMode::Multi: {
        if (m_selectedFiles.isEmpty()) {
            messageBox(this, BoxKind::Warning, QStringLiteral("No files"), m_texts.noFiles);
            return;
        }
        // The batch's fixed values are those of the click, however long the check takes.
        captureForm();
        // Runs on a pool thread, so it captures copies and touches no member. Missing files are
        // counted only for tabs whose texts ask for it; otherwise the count stays 0 and
        // onChecked() doesn't refuse.
        checkThenBegin([files = m_selectedFiles, checkMissing = m_texts.checkMissing] {
            SourceCheck check;
            check.sources = files;
            if (checkMissing)
                check.missing = std::count_if(files.begin(), files.end(), [](const QString &path) {
                    return !QFileInfo(path).isFile();
                });
            check.ids = fileIds(files);
            return check;
        });
        return;
    }
    case SourceMode::Batch: {
        const std::optional<QString> chosen = chosenFolder();
        if (!chosen)
            return;
        captureForm();
        // A join makes one new file of them all: none of them is done on its own.
        m_batchSkipsDone = m_skipDoneCheck->isChecked() && !m_batchJoins;
        // Shared between the tab and the worker: cancel() sets it, and the scans look at it to
        // give up early. Each check gets a new one, so an old cancel can't stop it.
        m_stopCheck = std::make_shared<std::atomic_bool>(false);
        // Sources to be skipped need no reading at Start: their outputs are found as the
        // runner will name them (rename numbers go by the source's place in the batch).
        const bool renaming = isRenaming();
        // Left empty unless files are skipped and sources are read at Start. The loop in the check
        // then doesn't run, and m_batchDone stays empty; the runner is still told to skip through
        // its settings.
        std::function<QString(const QString &, qsizetype)> predictedOutput;
        if (m_batchSkipsDone && readsSources()) {
            // All form values are copied in, as this runs on the pool. With start number 5, the
            // third source (i = 2) is given number 7. The root is passed only with subfolders
            // ticked, so the predicted folder follows the same layout as the outputs.
            predictedOutput = [rule = m_rule,
                               outText = m_outputPicker->get(),
                               root = m_subfoldersCheck->isChecked() ? *chosen : QString(),
                               namer = fittedNamer(),
                               renaming,
                               base = renaming ? renameBase() : QString(),
                               start = m_startEntry ? parseStartNumber(m_startEntry->text()) : 1,
                               extension = renameExtension()](const QString &source, qsizetype i) {
                return joinPath(outputFolder(rule, outText, source, root),
                                renaming ? fitFileName(base + renameNumber(start + i) + extension)
                                         : namer(source));
            };
        }
        // Has to follow captureForm(), because the recipe is built from the batch's copies.
        // Without skipping, the namer is empty and no file is taken for an earlier output.
        checkThenBegin([folder = *chosen,
                        extensions = scanExtensions(),
                        filter = scanFilter(),
                        tree = m_subfoldersCheck->isChecked(),
                        namer = m_batchSkipsDone ? fittedNamer() : OutputNamer(),
                        // Never taken for sources, wherever it lies below.
                        excluded = outputTopFor(*chosen),
                        predictedOutput,
                        renaming,
                        recipe = m_batchSkipsDone ? recipeKey(batchRecipe()) : QByteArray(),
                        stop = m_stopCheck] {
            SourceCheck check;
            check.folder = folder;
            // Only a tree sets `root`; for a flat folder it stays empty, and the outputs then
            // repeat no folders.
            if (tree) {
                TreeScan scan = scanTree(folder, extensions, filter, excluded, stop.get());
                check.sources = std::move(scan.sources);
                check.error = scan.error;
                check.unreadable = scan.unreadable;
                check.badNames = scan.badNames;
                check.root = folder;
            } else {
                // The second scan is for the log's hint and doesn't add sources. If it finds 12
                // files of which 5 lie at the top, 7 are reported as left out. When it is stopped,
                // fails or runs over its 2 seconds, the counts stay 0 and nothing is said.
                check.sources = scanFolder(folder, extensions, filter, &check.error, &check.badNames);
                // What ticking the box would add; a walk through a huge tree is given up.
                const TreeScan scan = scanTree(folder,
                                               extensions,
                                               filter,
                                               excluded,
                                               stop.get(),
                                               QDeadlineTimer(LEFT_OUT_WALK_MS));
                if (scan.complete && scan.error.isEmpty()) {
                    check.leftOutFiles = scan.sources.size() - scan.topCount;
                    check.leftOutFolders = scan.subfolders;
                }
            }
            // Comes before the search for finished outputs: leaving files out shifts the places of
            // the rest, and the rename numbers predicted below go by the final places.
            if (namer && check.error.isEmpty())
                check.earlierOutputs = dropEarlierOutputs(&check.sources, namer, renaming);
            // The function itself is part of the condition: an empty one ends the loop before its
            // first turn. isDoneWith() also gets the recipe, so an output made with other settings
            // can be told apart.
            for (qsizetype i = 0; predictedOutput && i < check.sources.size(); ++i) {
                if (isDoneWith(predictedOutput(check.sources.at(i), i),
                               check.sources.at(i),
                               renaming,
                               recipe))
                    check.done.insert(check.sources.at(i));
            }
            check.ids = fileIds(check.sources);
            return check;
        });
        return;
    }
    }
    // Only a single file gets here, the other modes having returned above. No identities were
    // collected for it, which the empty optional tells the runner.
    captureForm();
    if (readsSources())
        readThenBegin(queue, std::nullopt, queue);
    else
        begin(queue, std::nullopt);
}

// On failure it has already told the user, so the caller just returns. The file is looked at now,
// not when the text was typed, as it may have gone since.
std::optional<QString> BatchTab::chosenFile()
{
    const QString path = m_filePicker->get();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    messageBox(this,
               BoxKind::Warning,
               QStringLiteral("No file"),
               QStringLiteral("Please select a source file."));
    return std::nullopt;
}

std::optional<QString> BatchTab::chosenFolder()
{
    const QString folder = m_folderPicker->get();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    messageBox(this, BoxKind::Warning, QStringLiteral("No folder"), m_texts.noFolder);
    return std::nullopt;
}

// outputFolder() works from a source's path, so an invented file "x" inside the folder stands in
// for one; the name never reaches the disk. An empty output entry gives an empty text, and the
// scans then have no folder to leave out.
QString BatchTab::outputTopFor(const QString &folder) const
{
    const QString text = m_outputPicker->get();
    return text.isEmpty() ? QString()
                          : outputFolder(m_rule, text, joinPath(folder, QStringLiteral("x")));
}

// `check` must own all it uses, since it runs on another thread while the form stays alive. Its
// result comes back to onChecked() on the window's thread.
void BatchTab::checkThenBegin(std::function<SourceCheck()> check)
{
    // Listing, sorting and looking at thousands of files takes long enough to freeze the
    // window, so it runs on the thread pool; the tab counts as running meanwhile.
    setRunning(true);
    m_check = new QFutureWatcher<SourceCheck>(this);
    // Connected before the future is set, so that a check that ends at once is not missed.
    connect(m_check, &QFutureWatcherBase::finished, this, &BatchTab::onChecked);
    m_check->setFuture(QtConcurrent::run(std::move(check)));
}

// The first problem that applies ends the batch, so the order of the tests decides what the user
// reads. An unreadable folder goes before an empty list, which it would cause, and the empty lists
// that can be explained by subfolders or bad names go before the plain one.
void BatchTab::onChecked()
{
    // The result is copied and m_check cleared before anything else: isRunning() looks at that
    // pointer, and a refusal must leave the tab idle.
    const SourceCheck check = m_check->result();
    m_check->deleteLater();
    m_check = nullptr;
    m_stopCheck.reset();
    // Ends the running state before the box, since no later stage will do so for a batch that is
    // refused.
    const auto refuse = [this](BoxKind kind, const QString &title, const QString &text) {
        setRunning(false);
        messageBox(this, kind, title, text);
    };
    if (!check.error.isEmpty())
        refuse(BoxKind::Warning,
               QStringLiteral("Folder not readable"),
               QStringLiteral("Could not read the folder %1:\n%2").arg(check.folder, check.error));
    else if (check.missing > 0)
        refuse(BoxKind::Warning,
               QStringLiteral("Missing files"),
               QStringLiteral("%1 file(s) no longer found on disk.").arg(check.missing));
    else if (check.sources.isEmpty() && check.leftOutFiles > 0)
        refuse(BoxKind::Information,
               QStringLiteral("Nothing found"),
               nothingFoundText() + QStringLiteral("\n\n")
                   + counted(check.leftOutFolders,
                             QStringLiteral("A subfolder inside it holds "),
                             QStringLiteral("%1 subfolders inside it hold "))
                   + counted(check.leftOutFiles,
                             QStringLiteral("1 file"),
                             QStringLiteral("%1 files"))
                   + QStringLiteral(" — tick “Include subfolders” to take them."));
    else if (check.sources.isEmpty() && !check.badNames.isEmpty())
        refuse(BoxKind::Information,
               QStringLiteral("Nothing found"),
               nothingFoundText() + QStringLiteral("\n\n") + badNamesText(check.badNames));
    else if (check.sources.isEmpty())
        refuse(BoxKind::Information, QStringLiteral("Nothing found"), nothingFoundText());
    else {
        // From here the batch's root and finished files are settled; the job status, space check
        // and progress lengths take them from these members.
        m_batchRoot = check.root;
        m_batchDone = check.done;
        m_startNotes = startNotes(check);
        QStringList toRead;
        if (readsSources() || m_batchJoins) {
            toRead = check.sources;
            // Finished sources stay in the batch, where the runner reports them as skipped; they
            // are only spared the reading.
            toRead.removeIf([&check](const QString &source) { return check.done.contains(source); });
        }
        // A join's files were read as its list was filled; only those changed since are read
        // again.
        if (m_batchJoins) {
            toRead = takeListedReports(toRead);
            // With every report taken from the list, there is nothing to probe. onRead() is called
            // directly with empty lists, because it still has to plan the join and check the
            // space.
            if (toRead.isEmpty()) {
                setRunning(true);
                onRead(check.sources, check.ids, {}, {});
                return;
            }
        }
        if (!toRead.isEmpty())
            readThenBegin(check.sources, check.ids, toRead);
        else
            begin(check.sources, check.ids);
    }
}

// Only gathers the lines: begin() writes them once it has cleared the log, and planning a join or
// checking a trim may add more before that.
QStringList BatchTab::startNotes(const SourceCheck &check) const
{
    QStringList notes;
    // With 13 unreadable folders, ten are named and the line after them speaks of 3 more.
    for (qsizetype i = 0; i < check.unreadable.size() && i < UNREADABLE_LINES; ++i)
        notes << QStringLiteral("⚠  Could not read the folder %1 (%2); its files are left out.")
                     .arg(QDir::toNativeSeparators(check.unreadable.at(i).first),
                          check.unreadable.at(i).second);
    if (check.unreadable.size() > UNREADABLE_LINES)
        notes << QStringLiteral("⚠  … and %1 more folders that could not be read.")
                     .arg(check.unreadable.size() - UNREADABLE_LINES);
    if (check.leftOutFiles > 0)
        notes << QStringLiteral("ℹ  %1 not included (%2) — tick Include subfolders")
                     .arg(counted(check.leftOutFolders,
                                  QStringLiteral("1 subfolder"),
                                  QStringLiteral("%1 subfolders")),
                          counted(check.leftOutFiles,
                                  QStringLiteral("1 file"),
                                  QStringLiteral("%1 files")));
    if (!check.badNames.isEmpty())
        notes << QStringLiteral("⚠  ") + badNamesText(check.badNames);
    if (check.earlierOutputs.size() == 1)
        notes << QStringLiteral("ℹ  Left out %1: it is the output of another file beside it.")
                     .arg(baseName(check.earlierOutputs.first()));
    else if (check.earlierOutputs.size() > 1)
        notes << QStringLiteral("ℹ  Left out %1 files that are the outputs of other files beside "
                                "them (%2, …).")
                     .arg(check.earlierOutputs.size())
                     .arg(baseName(check.earlierOutputs.first()));
    return notes;
}

// Reads the headers in one of two ways. Normally the batch begins at once and the reports flow to
// the runner; when something must be known from all of them (a space check, a trim or a join), the
// batch waits for the last report and goes on in onRead(). `toRead` may be shorter than `sources`,
// as finished files and known reports are left out.
void BatchTab::readThenBegin(const QStringList &sources,
                             std::optional<QSet<FileId>> sourceIds,
                             const QStringList &toRead)
{
    setRunning(true);
    m_prober = new MediaProber(m_prefs.ffprobePath(), this);
    // A trim is checked against its source as read now, and a join planned from all of them.
    if (!readsAllFirst() && !m_batchTrim && !m_batchJoins) {
        // Each report goes to the runner as it comes: the first job starts once its own
        // source is read, and the rest are read while it runs.
        connect(m_prober,
                &MediaProber::probed,
                this,
                [this, toRead](int index, const MediaInfo &info) {
                    // The report is stored under the absolute path before the runner is told,
                    // because that call may lead to the job being made, and that looks the report
                    // up. The runner gets the source as it stands in its queue, with an empty
                    // length if none is known.
                    const QString source = QFileInfo(toRead.at(index)).absoluteFilePath();
                    m_reports.insert(source, info);
                    m_runner->sourceRead(toRead.at(index),
                                         info.duration > 0 ? std::optional(outputLength(info))
                                                           : std::nullopt);
                });
        connect(m_prober, &MediaProber::finished, this, [this] {
            m_prober->deleteLater();
            m_prober = nullptr;
        });
        m_prober->start(toRead);
        // The flag tells begin() not to enter lengths itself: a missing one now means "not read
        // yet", not "unknown".
        begin(sources, sourceIds, true);
        return;
    }
    // A long read says how far it is; a short one, or the end of one, leaves the status bar
    // alone.
    QElapsedTimer clock;
    // The handler below takes a copy of the clock, which keeps the starting time, so it measures
    // from here after this method has returned.
    clock.start();
    connect(m_prober, &MediaProber::probed, this, [this, clock](int index) {
        // Quiet for the first 2 seconds and for the last file: of 50 files the line goes up to "49
        // of 50", so it doesn't linger over what the next stage writes.
        if (clock.elapsed() >= READ_STATUS_MS && index + 1 < m_prober->total())
            m_statusCb(
                QStringLiteral("Reading the files… %1 of %2").arg(index + 1).arg(m_prober->total()));
    });
    connect(m_prober, &MediaProber::finished, this, [this, sources, sourceIds, toRead] {
        const QList<MediaInfo> reports = m_prober->reports();
        m_prober->deleteLater();
        m_prober = nullptr;
        onRead(sources, sourceIds, toRead, reports);
    });
    m_prober->start(toRead);
}

// The last gate before the batch: it stores the reports, checks the trim, plans the join, lets the
// tab refuse and compares the sizes with the free space. Each stop turns the running state off and
// leaves the disk's outputs untouched, as no job exists yet.
void BatchTab::onRead(const QStringList &sources,
                      const std::optional<QSet<FileId>> &sourceIds,
                      const QStringList &read,
                      const QList<MediaInfo> &reports)
{
    // By absolute path: the runner hands makeJob the source so.
    for (qsizetype i = 0; i < read.size() && i < reports.size(); ++i)
        m_reports.insert(QFileInfo(read.at(i)).absoluteFilePath(), reports.at(i));
    // A trim exists only for a single source, so the first report is the trimmed file's.
    if (m_batchTrim && !reports.isEmpty() && !trimStillFits(reports.first())) {
        setRunning(false);
        m_statusCb(QStringLiteral("The file has changed: choose the part again."));
        return;
    }
    // A join is one job, of its first file, that reads them all.
    QStringList jobSources = sources;
    // Only sources that were read will be converted, so finished ones don't count towards the
    // space needed. The jobs still get the full list, so that the runner can report the skipped
    // ones.
    QStringList outputSources = read;
    if (m_batchJoins) {
        // Given all the sources and not just those read, which for a join may be only the few that
        // changed since the list was filled.
        if (!planBatchJoin(sources))
            return;
        jobSources = outputSources = {m_batchJoin->clips.first().path};
    }
    QList<PlannedOutput> planned;
    const QString folderText = m_outputPicker->get();
    for (const QString &source : std::as_const(outputSources)) {
        const MediaInfo *info = sourceReport(source);
        if (const std::optional<qint64> bytes = info ? outputBytes(*info) : std::nullopt)
            planned.append({outputFolder(m_rule, folderText, source, m_batchRoot), *bytes});
    }
    // The tab's own say, once the reports are known. It comes before the space check, so a batch
    // that can't run at all isn't turned down for lack of room.
    if (const std::optional<Refusal> refusal = refuseSources(outputSources)) {
        setRunning(false);
        messageBox(this, BoxKind::Warning, refusal->title, refusal->text);
        return;
    }
    // Only outputs whose size could be told are in the plan. With none, there is no shortage to
    // find and the batch begins.
    const QList<SpaceShortage> shortages = spaceShortages(planned);
    if (shortages.isEmpty()) {
        begin(jobSources, sourceIds);
        return;
    }
    setRunning(false);
    m_statusCb(QStringLiteral("Not enough space."));
    const QString one = sources.size() == 1 ? QStringLiteral("The converted file needs")
                                            : QStringLiteral("The converted files need");
    QString text;
    if (shortages.size() == 1) {
        const SpaceShortage &shortage = shortages.first();
        text = QStringLiteral("%1 about %2, but only %3 is free on the drive that holds %4.")
                   .arg(one,
                        sizeText(shortage.needed),
                        sizeText(shortage.free),
                        QDir::toNativeSeparators(QFileInfo(shortage.folder).absoluteFilePath()));
    } else {
        text = QStringLiteral("The converted files won't fit:");
        for (const SpaceShortage &shortage : shortages)
            text += QStringLiteral("\n• %1: about %2 needed, %3 free")
                        .arg(QDir::toNativeSeparators(QFileInfo(shortage.folder).absoluteFilePath()),
                             sizeText(shortage.needed),
                             sizeText(shortage.free));
    }
    text += QStringLiteral("\n\nFree some space there, or choose an output folder on a drive with "
                           "more room. Nothing was converted.");
    messageBox(this, BoxKind::Warning, QStringLiteral("Not enough space"), text);
}

// Null means that the source wasn't read, or not yet. The pointer leads into m_reports, which a
// later report may rearrange, so it is for use at once and not for keeping.
const MediaInfo *BatchTab::sourceReport(const QString &source) const
{
    const auto found = m_reports.constFind(QFileInfo(source).absoluteFilePath());
    return found == m_reports.constEnd() ? nullptr : &*found;
}

// Each route through Start ends here. It fills the runner's settings and starts it as the last
// step. `lengthsToCome` is true when the reading goes on beside the jobs.
void BatchTab::begin(const QStringList &sources,
                     std::optional<QSet<FileId>> sourceIds,
                     bool lengthsToCome)
{
    m_log->clear();
    for (const QString &note : std::as_const(m_startNotes))
        m_log->append(note);
    setRunning(true);
    m_jobStatus->started();
    // A tree's outputs spread over its folders; what the user looks for afterwards is its top.
    if (!m_batchRoot.isEmpty())
        m_jobStatus->setFolder(outputFolder(m_rule,
                                            m_outputPicker->get(),
                                            joinPath(m_batchRoot, QStringLiteral("x"))));
    // Set back at each batch; nameFor() counts up from it.
    if (m_startEntry)
        m_renameCounter = parseStartNumber(m_startEntry->text());
    // Names, jobs and the output folder are given as functions, so the runner asks for each when
    // it needs it, and these run on the tab's current members. The source root and the skip flag
    // are values fixed for the batch.
    BatchSettings settings;
    settings.rule = m_rule;
    settings.outputFolder = [this] {
        return m_outputPicker->get();
    };
    settings.outputName = [this](const QString &source) {
        return nameFor(source);
    };
    settings.makeJob = [this](const QString &source, const QString &out) {
        return makeJob(source, out);
    };
    settings.sourceRoot = m_batchRoot;
    settings.skipDone = m_batchSkipsDone;
    settings.recipe = [this] {
        return batchRecipe();
    };
    settings.numberedNames = isRenaming();
    settings.parallel = parallelJobs();
    settings.sourceIds = std::move(sourceIds);
    settings.lengthsToCome = lengthsToCome;
    // Made afresh when the configured ffprobe has changed, between batches only: a job of the
    // batch may be waiting on it.
    if (!m_outputReader || m_outputReader->ffprobeConfigured() != m_prefs.ffprobePath()) {
        // Deleting and making it anew here is possible because no job of this batch exists yet;
        // each job made later is handed the reader by ffmpegJob().
        delete m_outputReader;
        m_outputReader = new MediaReader(m_prefs.ffprobePath(), this);
    }
    // A join is one job whose end waits on its output check: its reader starts while it runs.
    if (m_batchJoin)
        m_outputReader->prepare();
    if (readsSources()) {
        // The progress text counts the whole batch by the sources' lengths as they are read;
        // those left unread are done already and will be skipped.
        for (const QString &source : sources) {
            // Three cases: a finished source counts 0 seconds, one read with a known length counts
            // what its output will last, and one read without a length is entered as unknown. With
            // lengths still to come, unfinished sources get no entry.
            const MediaInfo *info = sourceReport(source);
            if (m_batchDone.contains(source))
                settings.lengths.insert(source, 0.0);
            else if (!lengthsToCome)
                settings.lengths.insert(source,
                                        info && info->duration > 0
                                            ? std::optional(outputLength(*info))
                                            : std::nullopt);
        }
        // The sizes before and after compare the part kept with what it became.
        const MediaInfo *info = sources.size() == 1 ? sourceReport(sources.first()) : nullptr;
        // Keeping 15 s of a 60 s file gives a share of 0.25, so the output is compared with a
        // quarter of the source. For a join the share may exceed 1: a first file of 100 MB among
        // 300 MB in all gives 3.
        if (m_batchTrim && info && info->duration > 0)
            settings.sourceShare = std::clamp(outputLength(*info) / info->duration, 0.0, 1.0);
        // The size before a join is that of all its files.
        if (m_batchJoin && info && info->size > 0)
            settings.sourceShare = double(m_batchJoin->sourceBytes()) / double(info->size);
    }
    // Comes last, since the runner's callbacks rely on the rename counter, the output reader and
    // the join plan being in place.
    m_runner->start(sources, settings);
}

// True through all the stages of a batch: the check on the pool, the reading and the jobs. Filling
// the join list or reading a file for the trim dialog doesn't count.
bool BatchTab::isRunning() const
{
    return m_check || m_prober || m_runner->isRunning();
}

const QStringList &BatchTab::queue() const
{
    return m_runner->queue();
}

// Not a plain question: when renaming, each call uses up a number, so it is to be called once per
// output and in batch order. A join without renaming takes the first file's stem and the usual
// output's ending: clip.mp4 whose output would be clip_audio.mp3 gives clip_joined.mp3.
QString BatchTab::nameFor(const QString &source)
{
    if (m_batchJoin && !isRenaming())
        return fitFileName(fileStem(baseName(source)) + QStringLiteral("_joined.")
                           + QFileInfo(outputName(source)).suffix());
    if (!isRenaming())
        return outputName(source);
    return fitFileName(renameBase() + renameNumber(m_renameCounter++) + renameExtension());
}

// Shortens names just as nameFor() does, so predicted names match the real ones. The returned
// function owns the tab's namer and can run on the pool.
BatchTab::OutputNamer BatchTab::fittedNamer() const
{
    return [namer = outputNamer()](const QString &source) {
        return fitFileName(namer(source));
    };
}

bool BatchTab::isRenaming() const
{
    return m_renameCheck && m_renameCheck->isChecked();
}

// Only for a tab with rename rows, as the entry isn't tested; callers ask isRenaming() first.
// Blank input becomes "output", so a name is never just a number.
QString BatchTab::renameBase() const
{
    const QString base = m_baseEntry->text().trimmed();
    return base.isEmpty() ? QStringLiteral("output") : base;
}

// The trim goes in before the volume is measured, so that the measuring is given the same part as
// the encode. The last step is a function because the gain may be known only after a first pass;
// it holds copies of the arguments and the output path.
Job *BatchTab::makeJob(const QString &source, const QString &out)
{
    const QStringList args = trimmed(jobArgs(source, out));
    return withEvenVolume(source, args, [this, args, out](std::optional<double> gainDb) {
        return ffmpegJob(args, out, gainDb);
    });
}

// Gain first, then the join, as the joined form is built from the finished arguments. The job is
// also given the output's path and the shared reader, with which it checks what was written.
Job *BatchTab::ffmpegJob(const QStringList &args, const QString &out, std::optional<double> gainDb)
{
    auto *job = new FfmpegJob(m_prefs.ffmpegPath(), joined(withGain(args, gainDb)), jobProgress());
    job->checkOutput(m_prefs.ffprobePath(), out, m_outputReader);
    job->expectJoined(joinedLength());
    return job;
}

// Without evening, the encode job is made at once with no gain. Otherwise evenVolumeJob() receives
// `encodeFor` and can make the encode once it knows the gain.
Job *BatchTab::withEvenVolume(const QString &source,
                              const QStringList &args,
                              const EvenVolumeJob::EncodeFor &encodeFor)
{
    // A source read at Start without sound has nothing to measure; its note says so. A join
    // is measured whole: its first file may be the one without sound.
    if (!m_batchEvenVolume)
        return encodeFor(std::nullopt);
    // No source report is passed, since one file's report says nothing of the whole; the extra
    // function turns the measuring arguments into those of the joined input.
    if (m_batchJoin)
        return evenVolumeJob(m_prefs.ffmpegPath(),
                             args,
                             jobProgress(),
                             nullptr,
                             encodeFor,
                             [this](const QStringList &measure) { return joined(measure); });
    return evenVolumeJob(m_prefs.ffmpegPath(), args, jobProgress(), sourceReport(source), encodeFor);
}

// `wanted` is filled only when the name was already taken in this batch, and the user is then told
// both names. For a join the name covers all its files, as the runner knows only the first.
void BatchTab::onJobStarted(const QString &source, const QString &output, const QString &wanted)
{
    const QString name = m_batchJoin ? joinedSourcesText() : baseName(source);
    m_log->append(m_texts.started.arg(name, m_texts.startedOutputName ? baseName(output) : output));
    if (m_batchJoin)
        m_log->append(joinNote(*m_batchJoin));
    if (!wanted.isEmpty())
        m_log->append(QStringLiteral("⚠  Another source of this batch is already saved as %1; "
                                     "this one is saved as %2.")
                          .arg(wanted, baseName(output)));
    if (const QString note = sourceNote(source); !note.isEmpty())
        m_log->append(note);
    if (m_batchEvenVolume && !m_batchJoin && holdsNoSound(sourceReport(source)))
        m_log->append(QStringLiteral("ℹ  Even out volume: this file has no sound; the rest is made "
                                     "as usual."));
    m_statusCb(m_texts.status.arg(name));
    m_jobStatus->refresh();
}

void BatchTab::onSourceFailed(const QString &source, const QString &why)
{
    m_log->append(QStringLiteral("\n⚠  %1: %2").arg(baseName(source), why));
    m_log->append(m_texts.failed.arg(baseName(source)));
}

void BatchTab::onSourceSkipped(const QString &source, const QString &output)
{
    // In a tree, same names stand in several folders: the source is named by its path below
    // the top.
    m_log->append(QStringLiteral("⏭  Skipped %1 — already done as %2")
                      .arg(nameBelow(m_batchRoot, source), baseName(output)));
}

// Handles success, stop and failure alike. The saved output is noted first, and a save error gets
// its own line before the general one, so the reason stands above "failed".
void BatchTab::onJobEnded(const JobOutcome &outcome)
{
    if (outcome.ok)
        m_jobStatus->outputSaved(outcome.output);
    if (!outcome.saveError.isEmpty())
        m_log->append(
            QStringLiteral("⚠  Could not save %1: %2").arg(outcome.output, outcome.saveError));
    const QString name = m_batchJoin ? joinedSourcesText() : baseName(outcome.source);
    m_log->append(outcome.ok        ? withSizesLine(m_texts.done.arg(name), outcome)
                  : outcome.stopped ? m_texts.stopped.arg(name)
                                    : m_texts.failed.arg(name));
    // Jobs may still end after a cancel; the summary is then made again, so that its counts
    // include them.
    if (m_runner->wasCancelled())
        m_jobStatus->stopped(stoppedOutcome());
}

QString BatchTab::stoppedOutcome() const
{
    return outcomeText(m_runner->doneCount(),
                       m_runner->failedCount(),
                       m_runner->skippedCount(),
                       m_runner->sourceBytesDone(),
                       m_runner->outputBytesDone(),
                       m_runner->stoppedCount());
}

// Also reached after a cancel, which has already written its own status and summary; the tests
// keep those from being overwritten. The shared reader is emptied either way.
void BatchTab::complete()
{
    if (!m_runner->wasCancelled())
        m_jobStatus->finished(m_runner->doneCount(),
                              m_runner->failedCount(),
                              m_runner->skippedCount(),
                              m_runner->sourceBytesDone(),
                              m_runner->outputBytesDone());
    if (m_outputReader)
        m_outputReader->clear();
    // Comes before the status text below because it may apply defaults held back during the run,
    // which can change the output folder in the form.
    setRunning(false);
    // A cancelled batch is not complete: the status stays "Cancelled.".
    if (!m_runner->wasCancelled())
        m_statusCb(m_texts.complete);
    // After a tree the line says where its outputs went: under its top.
    if (m_resolvedLabel)
        m_resolvedLabel->setText(m_jobStatus->folder().isEmpty()
                                     ? QString()
                                     : QStringLiteral("→ Output: ") + m_jobStatus->folder());
}

// Works at any stage: a check on the pool, a read of the headers or running jobs. `checking` has
// to be worked out first, since the steps after it clear the pointers it looks at.
void BatchTab::cancel()
{
    // A check of the sources still under way is dropped; no batch began, so the log stays as
    // it was.
    const bool checking = m_check || (m_prober && !m_runner->isRunning());
    // Lets a scan end early. Deleting the watcher then keeps onChecked() from being called; the
    // worker finishes by itself with its own copies, and its result is dropped.
    if (m_stopCheck)
        m_stopCheck->store(true);
    m_stopCheck.reset();
    delete m_check;
    m_check = nullptr;
    // The reader is let go and the pointer cleared, so isRunning() no longer counts it.
    if (m_prober)
        m_prober->abandon();
    m_prober = nullptr;
    m_runner->cancel();
    // No reader is left waiting for the next output.
    if (m_outputReader)
        m_outputReader->clear();
    m_jobStatus->stopped(checking ? QString() : stoppedOutcome());
    setRunning(false);
    m_statusCb(QStringLiteral("Cancelled."));
    if (m_resolvedLabel)
        m_resolvedLabel->clear();
    if (m_texts.cancelLine && !checking)
        m_log->append(QStringLiteral("\n⛔  Cancelled by user.\n"));
}

// The one place that switches the form between idle and busy. A batch may call it with true
// several times as it passes from stage to stage, so what is done here, and in a tab's
// runningChanged(), has to bear repeating. It needs the button row.
void BatchTab::setRunning(bool state)
{
    m_startButton->setEnabled(!state);
    m_cancelButton->setEnabled(state);
    if (m_trimRow) {
        // A trim read still under way keeps the choose button off, even though no batch runs.
        m_trimRow->chooseButton()->setEnabled(!state && !m_trimReader);
        m_trimRow->wholeButton()->setEnabled(!state);
    }
    // The order is the running join's: a change now would join nothing differently.
    if (m_joinCheck) {
        m_joinCheck->setEnabled(!state);
        m_joinList->setEnabled(!state);
    }
    if (state)
        m_progress->start();
    else
        m_progress->stop();
    // The tab's own controls follow after the shared ones. Defaults changed during the run are
    // applied last, when the form is idle again.
    runningChanged(state);
    if (!state)
        applyPendingDefaults();
}

// Only values that are present are applied, and only if the tab has the row for them; an absent
// one leaves the user's entry as it is.
void BatchTab::applyDefaults(const SavedDefaults &defaults)
{
    if (defaults.outputFolder && m_outputPicker)
        m_outputPicker->set(*defaults.outputFolder);
}

QString BatchTab::progressText() const
{
    return m_runner->progressText();
}

// ---- drag and drop -------------------------------------------------------------------------

qsizetype BatchTab::usableCount(const QList<QUrl> &urls) const
{
    // The leading :: calls the free function; without it the method's own name would hide that
    // one.
    return ::usableCount(urls, scanExtensions(), scanFilter());
}

// One drop leads to one mode: a folder wins if the tab takes folders, then several files if it
// takes them, else the first file alone. What isn't used is named in the log. A drop only fills in
// the form; it doesn't start the batch.
void BatchTab::takeDrop(const QList<QUrl> &urls)
{
    // A drop of plain text arrives as an empty list, and the log answers it.
    if (urls.isEmpty()) {
        m_log->append(DROP_NOT_FILES);
        return;
    }
    beforeDrop(urls);
    const DroppedItems items = sortDropped(urls, scanExtensions(), scanFilter());
    if (!items.refused.isEmpty())
        m_log->append(dropRefusedLine(items.refused));

    if (!items.folders.isEmpty() && m_modeButtons.contains(SourceMode::Batch)) {
        // The path is set before the mode is switched, so the rows appear with it already filled
        // in. A folder dropped with two files counts three items, and the log says that only the
        // folder is used.
        m_folderPicker->set(items.folders.first());
        m_modeButtons.value(SourceMode::Batch)->setChecked(true);
        if (items.folders.size() + items.files.size() > 1)
            m_log->append(QStringLiteral("⚠  One folder at a time: using %1.")
                              .arg(baseName(items.folders.first())));
    } else if (items.files.size() > 1 && m_modeButtons.contains(SourceMode::Multi)) {
        m_selectedFiles = items.files;
        m_selectionLabel->setText(selectionSummary(m_selectedFiles));
        m_modeButtons.value(SourceMode::Multi)->setChecked(true);
        // Asked for here because checking a button that is already checked sends no signal: in
        // Multi mode the list would otherwise keep the old files.
        if (joinWanted())
            m_joinRefill->start();
    } else if (!items.files.isEmpty()) {
        // Changing the entry also clears a part chosen on another file, through the connection
        // made in addTrimRow().
        m_filePicker->set(items.files.first());
        m_modeButtons.value(SourceMode::Single)->setChecked(true);
        if (items.files.size() > 1)
            m_log->append(ONE_FILE_LINE.arg(baseName(items.files.first())));
    }
}
