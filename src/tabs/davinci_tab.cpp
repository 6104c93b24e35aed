/*
 * Makes footage that DaVinci Resolve can read, by running ffmpeg with one of a few fixed argument
 * sets, and separately reports what the free Linux edition would do with given files. For a
 * conversion, captureBatch() copies the chosen preset into m_batchPreset, and names, arguments,
 * notes and size estimates come from that copy. For the report, checkImport() finds the files,
 * probeForImport() probes them and importReportLines() words each result. Both write to the same
 * log, so a starting batch stops the check, and the check won't start during a batch.
 */
#include "davinci_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/files/scan.h"
#include "core/jobs/batch_runner.h"
#include "core/media/video_args.h"
#include "core/prefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFutureWatcher>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// The key is what the preferences store, so renaming one makes a saved choice fall back in
// presetIndex(). Entries that leave out the last fields take the struct's defaults for size
// estimate and constant rate. The arguments are also read by code: hasPicture() looks for -vn, and
// the 48000 of the WAV preset is repeated in outputBytes(). The scale filter of the first preset
// rounds each side down to an even number, which yuv420p needs: 1921 becomes trunc(960.5)*2 =
// 1920.
const QList<DavinciTab::Preset> DavinciTab::PRESETS = {
    {"iphone_mov_fix",
     QStringLiteral("📱  iPhone MOV Fix"),
     QStringLiteral("Fixes iPhone .MOV files for DaVinci Resolve Studio, or Resolve on Windows "
                    "and Mac. The free Resolve on Linux reads no H.264: for it, use "
                    "“🐧  DaVinci on Linux (free)”.\n\n"
                    "• Re-encodes video as H.264\n"
                    "• Converts AAC audio to PCM WAV — DaVinci often refuses AAC in MOV\n"
                    "• Fixes portrait rotation so footage isn't sideways in the timeline\n"
                    "• Output: .MP4 file, safe to import straight into Resolve Studio"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-crf"),
      QStringLiteral("18"),
      QStringLiteral("-preset"),
      QStringLiteral("slow"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-pix_fmt"),
      QStringLiteral("yuv420p"),
      QStringLiteral("-vf"),
      QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2"),
      QStringLiteral("-movflags"),
      QStringLiteral("+faststart")},
     QStringLiteral("_davinci")},
    {"general",
     QStringLiteral("🎬  General DaVinci Safe"),
     QStringLiteral("Good all-round conversion for any camera footage going into DaVinci "
                    "Resolve Studio, or Resolve on Windows and Mac. The free Resolve on Linux "
                    "reads no H.264: for it, use “🐧  DaVinci on Linux (free)”.\n\n"
                    "• H.264 video at high quality (CRF 18)\n"
                    "• PCM 16-bit audio — the sound format every Resolve accepts\n"
                    "• yuv420p colour space — required for H.264 compatibility\n"
                    "• faststart flag — file is ready to play before fully downloaded\n"
                    "• Output: .MP4"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-crf"),
      QStringLiteral("18"),
      QStringLiteral("-preset"),
      QStringLiteral("medium"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-pix_fmt"),
      QStringLiteral("yuv420p"),
      QStringLiteral("-movflags"),
      QStringLiteral("+faststart")},
     QStringLiteral("_davinci")},
    {"extract_wav",
     QStringLiteral("🔊  Extract Audio as WAV"),
     QStringLiteral("Pulls the audio track out of a video and saves it as a WAV file.\n\n"
                    "• PCM 16-bit, 48000 Hz — standard broadcast audio\n"
                    "• DaVinci Resolve imports WAV perfectly every time\n"
                    "• Useful when you want to edit audio separately in DaVinci or Audacity\n"
                    "• Video stream is discarded — audio only"),
     QStringLiteral("wav"),
     {QStringLiteral("-vn"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-ar"),
      QStringLiteral("48000")},
     QStringLiteral("_audio"),
     DavinciTab::Preset::Size::Wav},
    {"linux_free",
     QStringLiteral("🐧  DaVinci on Linux (free)"),
     QStringLiteral("For the free DaVinci Resolve on Linux, which reads no H.264, H.265 or AAC.\n\n"
                    "• Re-encodes video as DNxHR HQ, an editing format every Resolve reads\n"
                    "• PCM 16-bit audio at 48000 Hz, so the sound comes in too\n"
                    "• Constant frame rate — phone clips' sound no longer drifts from the "
                    "picture\n"
                    "• Fixes portrait rotation so footage isn't sideways in the timeline\n"
                    "• Big files: about 1.7 GB a minute at 1080p (Start checks the room first)\n"
                    "• Output: .MOV"),
     QStringLiteral("mov"),
     {QStringLiteral("-c:v"),
      QStringLiteral("dnxhd"),
      QStringLiteral("-profile:v"),
      QStringLiteral("dnxhr_hq"),
      QStringLiteral("-pix_fmt"),
      QStringLiteral("yuv422p"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-ar"),
      QStringLiteral("48000"),
      QStringLiteral("-fps_mode"),
      QStringLiteral("cfr")},
     QStringLiteral("_davinci"),
     DavinciTab::Preset::Size::DnxhrHq,
     true},
};

namespace {

QLabel *colouredLabel(QWidget *parent, const QString &text, const char *fg, int size, bool bold)
{
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(size, bold));
    setColours(label, {}, QString::fromLatin1(fg));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame *colouredPanel(QWidget *parent, const char *bg)
{
    auto *panel = new QFrame(parent);
    setColours(panel, QString::fromLatin1(bg));
    // A child widget paints no palette background of its own unless this is set.
    panel->setAutoFillBackground(true);
    return panel;
}

} // namespace

static BatchTexts davinciTexts()
{
    BatchTexts texts;
    texts.noFolder = QStringLiteral("Please select a source folder.");
    texts.startedOutputName = true;
    texts.status = QStringLiteral("Converting: %1");
    texts.complete = QStringLiteral("✅  DaVinci Safe conversion complete.");
    return texts;
}

// m_batchPreset starts as the first preset, so the methods that read it have a whole one even
// before the first captureBatch().
DavinciTab::DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::A, davinciTexts())
    , m_batchPreset(PRESETS.first())
{
    QFrame *banner = colouredPanel(this, "#1a3a2a");
    auto *bannerLayout = new QVBoxLayout(banner);
    bannerLayout->setContentsMargins(8, 6, 8, 6);
    bannerLayout->setSpacing(2);
    bannerLayout->addWidget(
        colouredLabel(banner,
                      QStringLiteral("  🎬  DaVinci Safe — one click to Resolve-ready footage"),
                      "#4ecf8a",
                      10,
                      true));
    QLabel *blurb = colouredLabel(banner,
                                  QStringLiteral("  DaVinci Resolve is picky about codecs. These "
                                                 "presets fix the most common problems "
                                                 "automatically."),
                                  "#a8d8b8",
                                  9,
                                  false);
    blurb->setWordWrap(true);
    blurb->setMaximumWidth(740);
    bannerLayout->addWidget(blurb);
    auto *bannerHolder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(bannerHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(banner);
    addRow(bannerHolder, 12, 6);

    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
               8,
               4);
    addSourceRows(VIDEO_TYPES, {}, 5);
    addOutputRow(5, false);
    addSeparator(8);

    auto *presetRow = new LabelledRow(this, QStringLiteral("Preset:"));
    m_presetBox = presetRow->place(new QComboBox(presetRow));
    for (int row = 0; row < PRESETS.size(); ++row)
        m_presetBox->addItem(PRESETS.at(row).name, row);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 30) + 24);
    // Set before the signals are connected: updateDesc() writes to m_desc, which is created
    // further down, and must not run yet.
    m_presetBox->setCurrentIndex(presetIndex(m_prefs.davinciPreset()));
    // The user's own pick is where the tab starts next time.
    connect(m_presetBox, &QComboBox::activated, this, [this](int row) {
        // The activated signal comes only from the user, not from setCurrentIndex(), so a fallback
        // row chosen above doesn't overwrite the stored key. The row serves as an index here
        // because the box was filled in the table's order.
        m_prefs.setDavinciPreset(QString::fromLatin1(PRESETS.at(row).key));
    });
    presetRow->gap(8);
    m_checkButton = presetRow->place(
        new QPushButton(QStringLiteral("🔍  Will it import?"), presetRow));
    new Tooltip(m_checkButton,
                QStringLiteral("Reads the chosen file or the folder's videos\n"
                               "and says in the log what the free DaVinci\n"
                               "Resolve on Linux will do with each one,\n"
                               "and which preset fixes what it can't take."));
    connect(m_checkButton, &QPushButton::clicked, this, &DavinciTab::checkImport);
    connect(m_presetBox, &QComboBox::currentIndexChanged, this, &DavinciTab::updateDesc);
    addRow(presetRow, 4, 4);

    QFrame *descPanel = colouredPanel(this, "#16162a");
    auto *descLayout = new QVBoxLayout(descPanel);
    descLayout->setContentsMargins(0, 0, 0, 0);
    m_desc = colouredLabel(descPanel, QString(), "#a8c8e8", 9, false);
    m_desc->setWordWrap(true);
    m_desc->setContentsMargins(10, 8, 10, 8);
    descLayout->addWidget(m_desc);
    auto *descHolder = new QWidget(this);
    auto *descHolderLayout = new QVBoxLayout(descHolder);
    descHolderLayout->setContentsMargins(0, 0, 0, 0);
    descHolderLayout->addWidget(descPanel);
    addRow(descHolder, 4, 4);
    // The box's current row was set before updateDesc() was connected, so the first description
    // has to be filled in by hand.
    updateDesc();

    auto *volumeRow = new LabelledRow(this, QString());
    volumeRow->place(makeEvenVolumeCheck(volumeRow));
    addRow(volumeRow, 4, 8);

    addSeparator(4);
    addButtonRow(QStringLiteral("▶  Make DaVinci Safe"), 220, 6);
    new Tooltip(startButton(),
                QStringLiteral("Converts your file(s) using the selected preset.\n"
                               "Output files are saved with a _davinci or _audio suffix\n"
                               "so your originals are never overwritten."));
    addLog(7);
}

// Finds the row of a stored key. The same pass notes the row of the preferences' fallback key,
// which is the answer for an unknown key; if the table lacked that one as well, row 0 would be.
int DavinciTab::presetIndex(const QString &key)
{
    // This program runs on Linux, where the free Resolve reads only what that preset makes.
    int forLinux = 0;
    for (int row = 0; row < PRESETS.size(); ++row) {
        if (key == QLatin1String(PRESETS.at(row).key))
            return row;
        if (qstrcmp(PRESETS.at(row).key, Prefs::DAVINCI_PRESET.fallback) == 0)
            forLinux = row;
    }
    return forLinux;
}

const DavinciTab::Preset &DavinciTab::chosenPreset() const
{
    return PRESETS.at(m_presetBox->currentData().toInt());
}

void DavinciTab::updateDesc()
{
    m_desc->setText(chosenPreset().description);
}

QString DavinciTab::nothingFoundText() const
{
    return QStringLiteral("No video files found.");
}

void DavinciTab::captureBatch()
{
    // A copy and not a reference to the box's choice: the user can pick another preset during a
    // batch, and its later jobs must still match the names and sizes worked out for it.
    m_batchPreset = chosenPreset();
}

BatchTab::OutputNamer DavinciTab::outputNamer() const
{
    // The ending is built once and kept in the lambda, so the namer needs nothing from the tab
    // afterwards. For clip.mov the WAV preset gives clip_audio.wav and the Linux one
    // clip_davinci.mov.
    return [ending = m_batchPreset.suffix + u'.' + m_batchPreset.extension](const QString &src) {
        return fileStem(baseName(src)) + ending;
    };
}

QString DavinciTab::recipe() const
{
    // A batch's jobs take the preset of its Start.
    const Preset &preset = isRunning() ? m_batchPreset : chosenPreset();
    // The constant rate has a line of its own because the -r that jobArgs() adds for it isn't
    // among the preset's arguments. The WAV preset gives "preset=wav -vn -c:a pcm_s16le -ar
    // 48000", then "constant_rate=0".
    return QStringLiteral("preset=%1 %2\nconstant_rate=%3")
        .arg(preset.extension, preset.args.join(u' '), QString::number(int(preset.constantRate)));
}

// Builds the list in ffmpeg's order: the source, the preset's arguments, what depends on this
// clip, and the output last, since ffmpeg applies options to the file that follows them. Source
// tags and tone mapping work on the finished list. A clip without a report still gets a full
// command, only without the rate, borders and tone mapping that need one.
QStringList DavinciTab::jobArgs(const QString &inPath, const QString &outPath) const
{
    QStringList args = QStringList{QStringLiteral("-y"), QStringLiteral("-i"), inPath}
                       + m_batchPreset.args;
    // The rate the clip is meant to have; a variable-rate phone clip's average would be an
    // odd one. Without a report, ffmpeg's own guess of the same.
    const MediaInfo *info = sourceReport(inPath);
    const VideoStream *video = info && info->video ? &*info->video : nullptr;
    if (m_batchPreset.constantRate) {
        const Rate rate = video ? nominalFrameRate(*video) : Rate();
        // An invalid rate, from a missing report or one that names no usable rate, leaves -r out;
        // the preset's own -fps_mode cfr still asks for a constant rate.
        if (rate.isValid())
            args << QStringLiteral("-r") << rate.text();
    }
    // DNxHR takes no picture smaller than its minimum: a small one gets black borders (the
    // rotation is applied first, so the sizes are upright ones).
    if (m_batchPreset.size == Preset::Size::DnxhrHq && video) {
        const QSize size = uprightSize(*video);
        // One short side is enough to need the filter. max() then leaves the other side as it is,
        // and (ow-iw)/2 and (oh-ih)/2 centre the picture. The backslashes keep the commas inside
        // max(), where ffmpeg would otherwise read them as the start of the next filter. The
        // preset with this size has no -vf of its own, which matters because a second one would
        // replace the first.
        if (size.width() < DNXHR_MIN_WIDTH || size.height() < DNXHR_MIN_HEIGHT)
            args << QStringLiteral("-vf")
                 << QStringLiteral("pad=max(iw\\,%1):max(ih\\,%2):(ow-iw)/2:(oh-ih)/2")
                        .arg(DNXHR_MIN_WIDTH)
                        .arg(DNXHR_MIN_HEIGHT);
    }
    args = withSourceTags(args << outPath,
                          false,
                          hasPicture(m_batchPreset) ? OutputKind::Video : OutputKind::Sound);
    return video && hasPicture(m_batchPreset) ? toneMappedArgs(args, *video) : args;
}

bool DavinciTab::hasPicture(const Preset &preset)
{
    // Read from the arguments, so a new sound-only preset needs -vn to be treated as one; without
    // it, its jobs would be tagged as video and offered tone mapping.
    return !preset.args.contains(QStringLiteral("-vn"));
}

QString DavinciTab::sourceNote(const QString &source) const
{
    const MediaInfo *info = sourceReport(source);
    // A sound-only output has no picture to tone-map, so an HDR source gets no note there.
    return info && info->video && hasPicture(m_batchPreset) ? toneMapNote(hdrKind(*info->video))
                                                            : QString();
}

std::optional<qint64> DavinciTab::outputBytes(const MediaInfo &info) const
{
    if (!info.ok())
        return std::nullopt;
    // Only formats with a predictable data rate get a size. The H.264 presets encode to a quality,
    // so their size depends on the picture and stays unknown.
    switch (m_batchPreset.size) {
    case Preset::Size::Unknown:
        return std::nullopt;
    case Preset::Size::Wav:
        // Must match the -ar value in the WAV preset's arguments, as the sample rate sets the size
        // of PCM sound.
        return pcmWavBytes(info, 48000);
    case Preset::Size::DnxhrHq:
        // The same nominal rate that jobArgs() passes as -r, so the estimate counts the frames
        // that will be written.
        return dnxhrHqBytes(info, info.video ? nominalFrameRate(*info.video) : Rate());
    }
    return std::nullopt;
}

// ---- the import check ----------------------------------------------------------------------

void DavinciTab::checkImport()
{
    // One check at a time, and none during a batch, because the check writes its lines into the
    // same log.
    if (isRunning() || isCheckingImport())
        return;
    if (sourceMode() == SourceMode::Single) {
        // A single file needs no scan and goes straight to the prober. With no file chosen nothing
        // starts, and the button is left as it was.
        if (const std::optional<QString> path = chosenFile())
            probeForImport({*path});
        return;
    }
    const std::optional<QString> chosen = chosenFolder();
    if (!chosen)
        return;
    const QString folder = *chosen;
    // Off from the start of the scan. It comes back on when the folder turns out empty, when the
    // last probe is done, or through runningChanged().
    m_checkButton->setEnabled(false);
    m_importScan = new QFutureWatcher<QStringList>(this);
    // Connected before setFuture() is called, so that even a scan that ends at once is noticed.
    connect(m_importScan, &QFutureWatcherBase::finished, this, [this, folder] {
        const QStringList files = m_importScan->result();
        // The watcher is still sending the signal that runs this, so it can't be deleted on the
        // spot; deleteLater() waits for the event loop.
        m_importScan->deleteLater();
        m_importScan = nullptr;
        if (files.isEmpty()) {
            m_checkButton->setEnabled(true);
            log()->append(QStringLiteral("\n🔍  %1: %2").arg(baseName(folder), nothingFoundText()));
            return;
        }
        probeForImport(files, folder);
    });
    // The files that Start would take, subfolders too when they are included.
    m_importScan->setFuture(QtConcurrent::run([folder,
                                               extensions = scanExtensions(),
                                               filter = scanFilter(),
                                               tree = subfoldersCheck()->isChecked(),
                                               excluded = outputTopFor(folder)] {
        // This runs on a pool thread and touches no widget: the check box, the extensions and the
        // excluded output folder were read into the captures on the calling thread. It holds no
        // pointer to the tab either.
        return tree ? scanTree(folder, extensions, filter, excluded).sources
                    : scanFolder(folder, extensions, filter);
    }));
}

// Reports on the files one by one as their probes come in, then sums them up. A single file comes
// without a folder; for a scan, the folder lets nameBelow() tell apart files of the same name in
// different subfolders.
void DavinciTab::probeForImport(const QStringList &files, const QString &folder)
{
    m_checkButton->setEnabled(false);
    log()->append(QStringLiteral("\n🔍  Will it import into the free DaVinci Resolve on Linux?"));
    m_importProber = new MediaProber(m_prefs.ffprobePath(), this);
    connect(m_importProber,
            &MediaProber::probed,
            this,
            [this, files, folder](int index, const MediaInfo &info) {
                // The index is the file's place in the list given to start(). The lambda has its
                // own copy of that list, as the reference passed in may be gone by the time a
                // probe reports.
                for (const QString &line : importReportLines(nameBelow(folder, files.at(index)),
                                                             info,
                                                             resolveLinuxImport(info)))
                    log()->append(line);
            });
    connect(m_importProber, &MediaProber::finished, this, [this] {
        int ready = 0;
        int unreadable = 0;
        const QList<MediaInfo> reports = m_importProber->reports();
        for (const MediaInfo &info : reports) {
            // Judged again from the kept reports, so the summary needs no counters shared with the
            // lambda above.
            const ImportReport report = resolveLinuxImport(info);
            // A bool adds 1 or 0, so each line counts the files that meet its condition.
            ready += report.verdict == ImportVerdict::Imports;
            unreadable += report.problems.contains(ImportProblem::Unreadable);
        }
        // What is neither ready nor unreadable is what the Linux preset can help: of 10 files with
        // 6 ready and 1 unreadable, 3 are left. This counts on an unreadable file never having the
        // verdict Imports, or it would be taken off twice.
        const int fixable = int(reports.size()) - ready - unreadable;
        QString summary
            = QStringLiteral("\n📋  Ready to import: %1 of %2.").arg(ready).arg(reports.size());
        if (fixable > 0)
            summary += QStringLiteral(" The preset “%1” makes %2 more ready.")
                           .arg(linuxPreset().name)
                           .arg(fixable);
        if (unreadable > 0)
            summary += QStringLiteral(" %1 can't be read.").arg(unreadable);
        log()->append(summary);
        // Deleted later for the same reason as the scan's watcher: this code runs inside the
        // prober's own signal.
        m_importProber->deleteLater();
        m_importProber = nullptr;
        m_checkButton->setEnabled(!isRunning());
    });
    // Started only after both connections stand, so no report can come before there is something
    // to take it.
    m_importProber->start(files);
}

// Returns early when no check is under way, so the line in the log appears only for one that was
// really cut short. The button isn't touched here; runningChanged() sets it right after the call.
void DavinciTab::stopImportCheck()
{
    if (!isCheckingImport())
        return;
    delete m_importScan;
    if (m_importProber)
        m_importProber->abandon();
    m_importProber = nullptr;
    log()->append(QStringLiteral("🔍  Check stopped."));
}

void DavinciTab::runningChanged(bool running)
{
    // A batch's log would mix with the check's report.
    if (running)
        stopImportCheck();
    // Needed at the end of a batch as well as at its start: a check that was stopped never reaches
    // the code that would turn its button back on.
    m_checkButton->setEnabled(!running);
}

static QString codecName(const QString &codec)
{
    if (codec == QLatin1String("h264"))
        return QStringLiteral("H.264");
    if (codec == QLatin1String("hevc"))
        return QStringLiteral("H.265 (HEVC)");
    // A codec without a name of its own here is shown in capitals, so vp9 reads VP9.
    return codec.toUpper();
}

static QString turnText(int degrees)
{
    // The remainder drops full turns and abs() the direction, so -90, 90, 270 and 450 all read as
    // a quarter turn. Other angles are shown in degrees, as they were given.
    switch (std::abs(degrees % 360)) {
    case 90:
    case 270:
        return QStringLiteral("a quarter turn");
    case 180:
        return QStringLiteral("a half turn");
    default:
        return QStringLiteral("%1°").arg(degrees);
    }
}

static QString rateText(const Rate &rate)
{
    // Three decimals tell 23.976 from 24, and the pattern then strips the zeros at the end: 30.000
    // becomes 30 and 29.970 becomes 29.97. As there is a decimal point in the text each time, the
    // zero of a whole number like 30 is kept.
    return QString::number(rate.value(), 'f', 3)
        .remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Turns one file's report into log lines. A clip that imports, or one that can't be read, gets a
// single line; the others get a heading, a bullet for each problem in the report's order, and the
// preset that helps. The bullets read info.video and info.audio directly, so a problem with the
// picture or the sound may only be reported for a clip that has that stream.
QStringList importReportLines(const QString &name, const MediaInfo &info, const ImportReport &report)
{
    switch (report.verdict) {
    case ImportVerdict::Imports:
        return {QStringLiteral("✅  %1 — imports as it is.").arg(name)};
    case ImportVerdict::ImportsBadly:
        break;
    case ImportVerdict::MayNotImport:
    case ImportVerdict::WontImport:
        // Settled before the heading, because no preset can help a file that can't be read, and
        // the closing line would promise that.
        if (report.problems.contains(ImportProblem::Unreadable))
            return {QStringLiteral("❌  %1 — can't be read (%2).").arg(name, info.error)};
        break;
    }
    QStringList lines;
    switch (report.verdict) {
    case ImportVerdict::WontImport:
        lines << QStringLiteral("⛔  %1 — won't import as it is:").arg(name);
        break;
    case ImportVerdict::MayNotImport:
        lines << QStringLiteral("⚠  %1 — may not import as it is:").arg(name);
        break;
    // ImportsBadly ends up here, as Imports has already returned above.
    default:
        lines << QStringLiteral("⚠  %1 — imports, but:").arg(name);
        break;
    }
    const QString bullet = QStringLiteral("      • ");
    // A clip whose picture and sound are both lost is told so once, not as two halves that
    // each say the other comes in.
    const bool pictureLost = report.problems.contains(ImportProblem::H264Video)
                             || report.problems.contains(ImportProblem::H265Video);
    const bool soundLost = report.problems.contains(ImportProblem::AacSound);
    // Kept apart from soundLost: doubtful sound also rules out the promise that the sound comes
    // in, but it isn't enough for the closing line that nothing does.
    const bool soundDoubtful = report.problems.contains(ImportProblem::UnknownSound);
    for (const ImportProblem problem : report.problems) {
        switch (problem) {
        case ImportProblem::H264Video:
        case ImportProblem::H265Video:
            lines << bullet
                         + (soundLost || soundDoubtful
                                ? QStringLiteral("%1 video: the free edition can't decode it on "
                                                 "Linux.")
                                : QStringLiteral("%1 video: the free edition can't decode it on "
                                                 "Linux, so only the sound comes in."))
                               .arg(codecName(info.video->codec));
            break;
        case ImportProblem::UnknownVideo:
            lines << bullet
                         + QStringLiteral("%1 video: not a format the free edition is known to "
                                          "read on Linux.")
                               .arg(codecName(info.video->codec));
            break;
        case ImportProblem::AacSound:
            lines << bullet
                         + (pictureLost
                                ? QStringLiteral("AAC sound: no Linux edition of Resolve decodes "
                                                 "it.")
                                : QStringLiteral("AAC sound: no Linux edition of Resolve decodes "
                                                 "it, so the clip comes in silent."));
            break;
        case ImportProblem::UnknownSound:
            lines << bullet
                         + (pictureLost ? QStringLiteral("%1 sound: Resolve on Linux may not "
                                                         "decode it either.")
                                        : QStringLiteral("%1 sound: Resolve on Linux may bring "
                                                         "the clip in silent."))
                               .arg(codecName(info.audio->codec));
            break;
        // The average is rounded to a whole number, while the rate the clip was made for keeps its
        // decimals: an average of 28.4 against 29.97 reads "about 28 fps on average, made for
        // 29.97".
        case ImportProblem::VariableFrameRate:
            lines << bullet
                         + QStringLiteral(
                               "Variable frame rate (about %1 fps on average, made for %2): "
                               "in Resolve the sound drifts away from the picture.")
                               .arg(QString::number(qRound(info.video->avgFrameRate.value())),
                                    rateText(info.video->rFrameRate));
            break;
        // For -90 this says a quarter turn and on its side; for 180, a half turn and turned.
        case ImportProblem::RotationFlag:
            lines << bullet
                         + QStringLiteral("Rotation flag (%1): Resolve leaves the picture %2.")
                               .arg(turnText(info.video->rotation),
                                    std::abs(info.video->rotation % 180) == 90
                                        ? QStringLiteral("on its side")
                                        : QStringLiteral("turned"));
            break;
        // This problem adds no bullet; its wording is in the early return above.
        case ImportProblem::Unreadable:
            break;
        }
    }
    // Said only when both are certain to be lost. It completes the two bullets, which were worded
    // above without saying that the other half comes in.
    if (pictureLost && soundLost)
        lines << bullet + QStringLiteral("So nothing of the clip comes in, picture or sound.");
    lines << QStringLiteral("      → The preset “%1” fixes this.")
                 .arg(DavinciTab::linuxPreset().name);
    return lines;
}
