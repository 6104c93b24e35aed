// Batch figures, each beside the same work done without the tab:
//
//   bench_batch overhead N       N sources through the Compress tab with a tool that exits at
//                                once, beside starting that tool N times from a plain loop.
//                                Needs the fake tool on the search path as "ffmpeg".
//   bench_batch compress FILE    a real Compress of FILE through the tab with its default form,
//                                beside the same ffmpeg command run directly.
//   bench_batch photos FILE N    N copies of the photo FILE converted to 1920 px wide JPEGs
//                                through the Photos tab, beside the same conversions by the
//                                engine in a plain loop.
//   bench_batch thumbs FILE N    N copies of the photo FILE to 1920 px wide JPEGs (Q 85)
//                                through the Photos tab, beside libvips' vipsthumbnail over the
//                                same files in one process and in two processes side by side.
//                                Prints "tab_ms=… vipsthumbnail_ms=… xargs_p2_ms=…".
//   bench_batch eta FILE         a real Compress of FILE through the tab, reading the time left
//                                that the tab shows when it first shows 25, 50 and 75 %,
//                                beside the time the encode really took from there; when it
//                                first showed a time left, and the largest error of the time
//                                left against the truth, as a share of the truth, while at
//                                least 3 s remained.
//   bench_batch eta-batch DIR    the same largest error for a real Compress of the folder DIR
//                                through the tab in Batch mode, the whole batch's time left
//                                against the batch's true remaining time.
//   bench_batch eta-size-limit FILE MB
//                                the same largest error for a real Compress of FILE through
//                                the tab with a custom size limit of MB, which its encode at
//                                the tab's quality must overshoot: its runs (that encode
//                                stopped, the statistics, the second pass) take one time left.
//   bench_batch stall N [photos] a folder of N sources through the Compress tab in Batch mode
//                                (needs the fake tool as "ffmpeg"), or N tiny photos through the
//                                Photos tab: the longest the window went without a turn of its
//                                event loop from the Start click to the last log line, how
//                                much resident memory the batch left behind per file, and the
//                                time from the Start click to the first job's start.
//   bench_batch read N           N copies of a tiny real clip through the DaVinci tab in Batch
//                                mode with its "DaVinci on Linux (free)" preset, whose outputs'
//                                sizes Start must know before the batch begins: the time from
//                                the Start click to the first job's start (then the batch is
//                                cancelled), beside ffprobe reading the same files one process
//                                each, in sequence. Prints "tab_s=… ffprobe_loop_s=…".
//   bench_batch songs N          N copies of a short real song through the Audio tab in Batch
//                                mode to MP3, from the Start click to the batch's end, beside
//                                the very ffmpeg command the tab gave each song run in
//                                sequence. Prints "tab_s=… loop_s=…".
//   bench_batch tree F N         a tree of F folders (20 at the top, the rest below them) of N
//                                empty clips each, every one with its output already made
//                                (and recorded as made with the tab's form),
//                                through the Compress tab with "Include subfolders" and "Skip
//                                files already done": the time from the Start click to the
//                                batch's start (the walk through the tree) and to its end,
//                                the longest the window went without a turn of its event loop,
//                                and the process's peak resident memory.
//
// Prints "tab_ms=… direct_ms=…".

#include "core/files/names.h"
#include "core/files/output_record.h"
#include "core/jobs/batch_runner.h"
#include "core/media/ffmpeg_runner.h"
#include "core/photo/photo_convert.h"
#include "core/prefs.h"
#include "stall_meter.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/photos_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

static double selfCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The processor time the window itself spent while the tab ran, children not counted.
static double g_uiCpuMs = 0;

static double tabRunMs(BatchTab &tab)
{
    const double cpu = selfCpuMs();
    QElapsedTimer clock;
    clock.start();
    tab.startButton()->click();
    while (tab.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_uiCpuMs = selfCpuMs() - cpu;
    return clock.nsecsElapsed() / 1e6;
}

// The commands run one after the other, as a shell loop would; `ok`, when given, tells whether
// every one of them exited cleanly.
static double sequenceMs(const QString &program,
                         const QList<QStringList> &commands,
                         bool *ok = nullptr)
{
    bool allOk = true;
    QElapsedTimer clock;
    clock.start();
    for (const QStringList &args : commands) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, args);
        process.waitForFinished(-1);
        process.readAll();
        allOk = allOk && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    if (ok)
        *ok = allOk;
    return clock.nsecsElapsed() / 1e6;
}

static double directRunMs(const QString &program, const QStringList &args, int times)
{
    return sequenceMs(program, QList<QStringList>(times, args));
}

// Resident memory of this process in KiB.
static double rssKib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024;
}

// `count` empty files named clip0000.mp4 and on, in a new folder.
static void makeClips(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        QFile(QStringLiteral("%1/clip%2.mp4").arg(folder).arg(i, 4, 10, QLatin1Char('0')))
            .open(QIODevice::WriteOnly);
}

// `count` copies of a 16 × 16 PNG named IMG_0000.png and on, in a new folder.
static bool makeTinyPhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::darkCyan);
    const QString first = folder + QStringLiteral("/IMG_0000.png");
    if (!tiny.save(first))
        return false;
    for (int i = 1; i < count; ++i) {
        if (!QFile::copy(first,
                         QStringLiteral("%1/IMG_%2.png").arg(folder).arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

// Runs the event loop for a while, as an idle window would.
static void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A batch from the Start click to its last log line.
struct WatchedRun
{
    double runMs = 0;      // from the click to the tab's return to idle
    double maxStallMs = 0; // the longest the window went without a turn of its event loop
};

// Clicks Start between two turns of the event loop, as a user's click would come (whatever
// Start does at once counts as one gap), and runs the loop until the batch is over and its last
// lines are in the log. `clock` starts at the click.
static WatchedRun watchRun(BatchTab &tab, QElapsedTimer &clock)
{
    StallMeter stalls;
    stalls.start();
    idle(20);
    clock.start();
    tab.startButton()->click();
    while (tab.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WatchedRun run;
    run.runMs = clock.nsecsElapsed() / 1e6;
    // The last lines reach the log after the batch's end.
    idle(500);
    stalls.stop();
    run.maxStallMs = stalls.maxStallMs();
    return run;
}

static int stall(BatchTab &tab, const QString &folder, const QString &out, int count)
{
    tab.resize(900, 640);
    tab.show();
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(folder);
    tab.outputPicker()->set(out);
    idle(200);

    const double rssBefore = rssKib();
    QElapsedTimer clock;
    qint64 firstJobNs = -1;
    QObject::connect(tab.runner(), &BatchRunner::jobStarted, &tab, [&] {
        if (firstJobNs < 0)
            firstJobNs = clock.nsecsElapsed();
    });
    const WatchedRun run = watchRun(tab, clock);
    const double rssAfter = rssKib();

    const qsizetype finished = tab.log()->text().count(QStringLiteral("✅  Done: "));
    if (finished != count) {
        std::fprintf(stderr, "%lld of %d sources done\n", qint64(finished), count);
        return 1;
    }
    std::printf("files=%d run_ms=%.1f max_stall_ms=%.1f rss_growth_kib_per_file=%.2f "
                "first_job_ms=%.1f\n",
                count,
                run.runMs,
                run.maxStallMs,
                (rssAfter - rssBefore) / count,
                firstJobNs / 1e6);
    return 0;
}

// Copies of `file` in `folder`, named `stem` and a number from 0000 with the file's own ending;
// empty when one can't be made.
static QStringList copiesOf(const QString &file,
                            const QString &folder,
                            int count,
                            const QString &stem = QStringLiteral("IMG_"))
{
    QDir().mkpath(folder);
    const QString ending = QFileInfo(file).suffix();
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        sources << QStringLiteral("%1/%2%3.%4")
                       .arg(folder, stem)
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .arg(ending);
        if (!QFile::copy(file, sources.last()))
            return {};
    }
    return sources;
}

// Makes a short real media file with ffmpeg from its lavfi sources.
static bool makeMedia(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             QStringList{QStringLiteral("-v"),
                                         QStringLiteral("error"),
                                         QStringLiteral("-y")}
                                 + args)
           == 0;
}

// `count` copies, named `stem`0000 and on in a folder of their own, of one file `name` that
// ffmpeg makes with `args` (its path added last); empty when ffmpeg fails.
static QStringList madeCopies(
    const QTemporaryDir &dir, const QString &name, QStringList args, int count, const QString &stem)
{
    const QString made = dir.filePath(name);
    if (!makeMedia(args << made))
        return {};
    return copiesOf(made, dir.filePath(stem + QStringLiteral("s")), count, stem);
}

// Shows the tab in Batch mode on `folder`, its outputs going to `out`.
static void prepareBatch(BatchTab &tab, const QString &folder, const QString &out)
{
    tab.resize(900, 640);
    tab.show();
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(folder);
    tab.outputPicker()->set(out);
    idle(200);
}

static int readToFirstJob(const QTemporaryDir &dir, Prefs &prefs, int count)
{
    // DNxHR takes nothing smaller than 256 × 120, so the first job could really run.
    const QStringList sources
        = madeCopies(dir,
                     QStringLiteral("tiny.mp4"),
                     {QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=256x144:rate=30:duration=0.2"),
                      QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=48000:duration=0.2"),
                      QStringLiteral("-c:v"),
                      QStringLiteral("libx264"),
                      QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"),
                      QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"),
                      QStringLiteral("-c:a"),
                      QStringLiteral("aac"),
                      QStringLiteral("-shortest")},
                     count,
                     QStringLiteral("clip"));
    if (sources.isEmpty())
        return 1;
    const QString folder = QFileInfo(sources.first()).path();

    DavinciTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    const int linuxRow = tab.presetBox()->findText(DavinciTab::linuxPreset().name);
    if (linuxRow < 0)
        return 1;
    tab.presetBox()->setCurrentIndex(linuxRow);
    prepareBatch(tab, folder, dir.filePath(QStringLiteral("out")));

    QElapsedTimer clock;
    qint64 firstJobNs = -1;
    QObject::connect(tab.runner(), &BatchRunner::jobStarted, &tab, [&] {
        if (firstJobNs < 0)
            firstJobNs = clock.nsecsElapsed();
    });
    clock.start();
    tab.startButton()->click();
    while (firstJobNs < 0 && tab.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Only the wait for the first job counts; the rest of the batch would be encodes.
    tab.cancel();
    while (tab.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (firstJobNs < 0) {
        std::fprintf(stderr, "no job started:\n%s\n", qPrintable(tab.log()->text()));
        return 1;
    }

    QList<QStringList> probes;
    for (const QString &source : sources)
        probes.append({QStringLiteral("-v"),
                       QStringLiteral("quiet"),
                       QStringLiteral("-print_format"),
                       QStringLiteral("json"),
                       QStringLiteral("-show_format"),
                       QStringLiteral("-show_streams"),
                       source});
    bool probed = false;
    const double loopMs = sequenceMs(QStringLiteral("ffprobe"), probes, &probed);
    if (!probed) {
        std::fprintf(stderr, "ffprobe failed on a clip\n");
        return 1;
    }
    std::printf("files=%d tab_s=%.3f ffprobe_loop_s=%.3f\n", count, firstJobNs / 1e9, loopMs / 1e3);
    return 0;
}

static int songs(const QTemporaryDir &dir, Prefs &prefs, int count)
{
    // Very short, so the time is that of the batch and of ffmpeg's start, not of the encodes.
    const QStringList sources
        = madeCopies(dir,
                     QStringLiteral("song.flac"),
                     {QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=44100:duration=0.5"),
                      QStringLiteral("-ac"),
                      QStringLiteral("2")},
                     count,
                     QStringLiteral("song"));
    if (sources.isEmpty())
        return 1;
    const QString folder = QFileInfo(sources.first()).path();

    AudioTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    const QString mp3 = QStringLiteral("MP3  (192k)");
    tab.formatBox()->setCurrentText(mp3);
    if (tab.formatBox()->currentText() != mp3)
        return 1;
    const QString out = dir.filePath(QStringLiteral("out"));
    prepareBatch(tab, folder, out);

    // Each song's command as the tab gives it once the song's job starts (the tab's report on
    // the song is there by then), writing into a folder of the loop's own.
    const QString loopOut = dir.filePath(QStringLiteral("loop"));
    QDir().mkpath(loopOut);
    QHash<QString, QStringList> commands;
    QObject::connect(tab.runner(),
                     &BatchRunner::jobStarted,
                     &tab,
                     [&](const QString &source, const QString &output) {
                         commands.insert(source,
                                         tab.buildArgs(source,
                                                       loopOut + u'/' + QFileInfo(output).fileName())
                                             .first);
                     });
    const double tabMs = tabRunMs(tab);
    // The last lines reach the log after the batch's end.
    idle(200);
    const qsizetype made = QDir(out).entryList({QStringLiteral("*_audio.mp3")}, QDir::Files).size();
    if (made != count || commands.size() != count) {
        std::fprintf(stderr,
                     "%lld of %d songs made, %lld started\n",
                     qint64(made),
                     count,
                     qint64(commands.size()));
        return 1;
    }

    // The same songs in the same order, each its own ffmpeg, one after the other.
    QList<QStringList> loop;
    for (const QString &source : sources) {
        const auto command = commands.constFind(QFileInfo(source).absoluteFilePath());
        if (command == commands.constEnd()) {
            std::fprintf(stderr, "no command for %s\n", qPrintable(source));
            return 1;
        }
        loop.append(*command);
    }
    bool encoded = false;
    const double loopMs = sequenceMs(QStringLiteral("ffmpeg"), loop, &encoded);
    if (!encoded) {
        std::fprintf(stderr, "ffmpeg failed on a song in the loop\n");
        return 1;
    }
    std::printf("files=%d tab_s=%.3f loop_s=%.3f\n", count, tabMs / 1e3, loopMs / 1e3);
    return 0;
}

// Peak resident memory of this process in MiB.
static double peakRssMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

static int tree(BatchTab &tab, const QString &base, int folders, int perFolder)
{
    // Years at the top, the events of each below them; outputs made after their sources.
    const QString root = base + QStringLiteral("/Videos");
    const QString out = base + QStringLiteral("/out");
    const int tops = std::min(20, folders);
    const QByteArray recipe = recipeKey(tab.recipe());
    int files = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f < folders; ++f) {
            const QString below = QStringLiteral("/%1/event%2")
                                      .arg(2000 + f % tops)
                                      .arg(f / tops, 3, 10, QLatin1Char('0'));
            const QString folder = (pass == 0 ? root : out) + below;
            QDir().mkpath(folder);
            for (int i = 0; i < perFolder; ++i) {
                const QString clip = QStringLiteral("clip%1").arg(i, 4, 10, QLatin1Char('0'));
                const QString made = folder + u'/' + clip
                                     + (pass == 0 ? QStringLiteral(".mov")
                                                  : QStringLiteral("_compressed.mp4"));
                QFile(made).open(QIODevice::WriteOnly);
                // Made by an earlier run with the form as it is.
                if (pass == 1)
                    recordOutput(made, recipe);
                files += pass == 0;
            }
        }
    }
    tab.resize(900, 640);
    tab.show();
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(root);
    tab.outputPicker()->set(out);
    tab.subfoldersCheck()->setChecked(true);
    tab.skipDoneCheck()->setChecked(true);
    idle(200);

    QElapsedTimer clock;
    qint64 begunNs = -1;
    QObject::connect(tab.runner(), &BatchRunner::outputFolderChosen, &tab, [&] {
        if (begunNs < 0)
            begunNs = clock.nsecsElapsed();
    });
    const WatchedRun run = watchRun(tab, clock);

    const qsizetype skipped = tab.log()->text().count(QStringLiteral("⏭  Skipped "));
    if (skipped != files) {
        std::fprintf(stderr, "%lld of %d sources skipped\n", qint64(skipped), files);
        return 1;
    }
    std::printf("files=%d folders=%d scan_s=%.2f run_s=%.2f max_stall_ms=%.1f peak_rss_mib=%.0f\n",
                files,
                folders + tops,
                begunNs / 1e9,
                run.runMs / 1000,
                run.maxStallMs,
                peakRssMib());
    return 0;
}

static PhotosTab *photosTabFor(Prefs &prefs, const QString &folder, const QString &out)
{
    auto *tab = new PhotosTab(nullptr, prefs, COLOURS, [](const QString &) {});
    tab->resize(900, 640);
    tab->show();
    tab->modeButton(SourceMode::Batch)->setChecked(true);
    tab->folderPicker()->set(folder);
    tab->outputPicker()->set(out);
    tab->resizeButton(ResizeMode::Width)->setChecked(true);
    return tab;
}

static int photos(const QTemporaryDir &dir, Prefs &prefs, const QString &photo, int count)
{
    const QString folder = dir.filePath(QStringLiteral("photos"));
    const QStringList sources = copiesOf(photo, folder, count);
    if (sources.isEmpty())
        return 1;
    std::unique_ptr<PhotosTab> owned(
        photosTabFor(prefs, folder, dir.filePath(QStringLiteral("tab"))));
    PhotosTab &tab = *owned;
    PhotoOptions opts;
    opts.resize = ResizeMode::Width;
    opts.maxW = 1920;
    const QString loopFolder = dir.filePath(QStringLiteral("loop"));
    QDir().mkpath(loopFolder);

    // Alternated, best of each, so both see the same machine.
    double tabMs = 1e18, loopMs = 1e18;
    for (int round = 0; round < 3; ++round) {
        tabMs = std::min(tabMs, tabRunMs(tab));
        QElapsedTimer clock;
        clock.start();
        for (const QString &src : std::as_const(sources)) {
            const QString error = convertPhoto(src,
                                               loopFolder + u'/' + QFileInfo(src).baseName()
                                                   + QStringLiteral("_converted.jpg"),
                                               opts);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "loop failed: %s\n", qPrintable(error));
                return 1;
            }
        }
        loopMs = std::min(loopMs, clock.nsecsElapsed() / 1e6);
    }
    if (tab.log()->text().count(QStringLiteral("✅  Done")) != count) {
        std::fprintf(stderr, "photos failed:\n%s\n", qPrintable(tab.log()->text()));
        return 1;
    }
    std::printf("tab_ms=%.1f loop_ms=%.1f\n", tabMs, loopMs);
    return 0;
}

static int thumbs(const QTemporaryDir &dir, Prefs &prefs, const QString &photo, int count)
{
    const QStringList sources = copiesOf(photo, dir.filePath(QStringLiteral("photos")), count);
    if (sources.isEmpty())
        return 1;
    std::unique_ptr<PhotosTab> tab(photosTabFor(prefs,
                                                dir.filePath(QStringLiteral("photos")),
                                                dir.filePath(QStringLiteral("tab"))));
    const double tabMs = tabRunMs(*tab);
    if (tab->log()->text().count(QStringLiteral("✅  Done")) != count) {
        std::fprintf(stderr, "photos failed:\n%s\n", qPrintable(tab->log()->text()));
        return 1;
    }
    // The same size and quality; libvips' own tool names its outputs by the pattern.
    const QString thumbOut = dir.filePath(QStringLiteral("thumb"));
    QDir().mkpath(thumbOut);
    const QStringList options = {QStringLiteral("--size"),
                                 QStringLiteral("1920x"),
                                 QStringLiteral("-o"),
                                 thumbOut + QStringLiteral("/%s_t.jpg[Q=85,optimize_coding]")};
    QElapsedTimer clock;
    clock.start();
    if (QProcess::execute(QStringLiteral("vipsthumbnail"), options + sources) != 0)
        return 1;
    const double oneMs = clock.nsecsElapsed() / 1e6;
    // Two processes side by side, ten files each turn, as `xargs -P 2 -n 10` would run them.
    clock.restart();
    QList<QProcess *> running;
    qsizetype next = 0;
    bool ok = true;
    while (next < sources.size() || !running.isEmpty()) {
        while (running.size() < 2 && next < sources.size()) {
            auto *process = new QProcess;
            process->start(QStringLiteral("vipsthumbnail"), options + sources.mid(next, 10));
            next += 10;
            running << process;
        }
        QProcess *first = running.takeFirst();
        first->waitForFinished(-1);
        ok = ok && first->exitCode() == 0;
        delete first;
    }
    const double twoMs = clock.nsecsElapsed() / 1e6;
    if (!ok)
        return 1;
    std::printf("tab_ms=%.1f vipsthumbnail_ms=%.1f xargs_p2_ms=%.1f\n", tabMs, oneMs, twoMs);
    return 0;
}

// The shown time left, from "37 % · 1:02 left", in seconds; -1 when there is none.
static int shownLeft(const QString &text)
{
    static const QRegularExpression LEFT(QStringLiteral("(?:(\\d+):)?(\\d+):(\\d\\d) left$"));
    const QRegularExpressionMatch match = LEFT.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60
           + match.captured(3).toInt();
}

// The time left shown while a batch ran, read as the window would show it.
struct Readings
{
    double total = 0;                // from the Start click to the batch's end
    QList<QPair<double, int>> shown; // seconds since the click, and the time left shown then

    // When a time left was first shown, from the click; -1 when none was.
    double firstShown() const { return shown.isEmpty() ? -1 : shown.first().first; }
    // The largest error of the time left shown against the true one, as a share of the
    // truth, while at least 3 s remained.
    double maxRelError() const { return worst().second; }
    // Where that largest error was: its time since the click, and the error.
    QPair<double, double> worst() const
    {
        QPair<double, double> largest{-1, 0};
        for (const auto &[at, left] : shown) {
            const double truth = total - at;
            if (truth >= 3 && std::abs(left - truth) / truth > largest.second)
                largest = {at, std::abs(left - truth) / truth};
        }
        return largest;
    }
};

// Clicks Start and reads the text beside the bar ten times a second until the batch is over;
// `read` sees each text at its time since the click.
static Readings readTimesLeft(BatchTab &tab,
                              const std::function<void(double, const QString &)> &read)
{
    Readings readings;
    QElapsedTimer clock;
    clock.start();
    // Asleep between events and woken ten times a second to read: the overload of
    // processEvents that takes a time never sleeps, and its busy loop took a core from the
    // encode being timed.
    static const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE");
    bool due = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&due] { due = true; });
    tick.start(100);
    tab.startButton()->click();
    while (tab.isRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!std::exchange(due, false))
            continue;
        const double at = clock.nsecsElapsed() / 1e9;
        const QString text = tab.progressText();
        // BENCH_TRACE=1 lists what was shown when, to see where an estimate goes wrong.
        if (trace)
            std::fprintf(stderr, "%6.1f  %s\n", at, qPrintable(text));
        if (const int left = shownLeft(text); left >= 0)
            readings.shown.append({at, left});
        read(at, text);
    }
    readings.total = clock.nsecsElapsed() / 1e9;
    return readings;
}

static int eta(BatchTab &tab, const QString &source, const QString &out)
{
    tab.filePicker()->set(source);
    tab.outputPicker()->set(out);
    static const QRegularExpression PERCENT(QStringLiteral("([0-9]+) %"));
    const QList<int> marks = {25, 50, 75};
    QList<double> at(marks.size(), -1);
    QList<int> shown(marks.size(), -1);
    const Readings readings = readTimesLeft(tab, [&](double now, const QString &text) {
        const QRegularExpressionMatch match = PERCENT.match(text);
        if (!match.hasMatch())
            return;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            if (at[i] < 0 && match.captured(1).toInt() >= marks[i] && shownLeft(text) >= 0) {
                at[i] = now;
                shown[i] = shownLeft(text);
            }
        }
    });
    const double total = readings.total;
    if (!tab.log()->text().contains(QStringLiteral("✅  Done"))) {
        std::fprintf(stderr, "compress failed:\n%s\n", qPrintable(tab.log()->text()));
        return 1;
    }
    std::printf("encode_s=%.1f", total);
    for (qsizetype i = 0; i < marks.size(); ++i)
        std::printf(" shown_%d_s=%d true_%d_s=%.1f", marks[i], shown[i], marks[i], total - at[i]);
    std::printf(" first_shown_s=%.1f max_rel_error=%.3f\n",
                readings.firstShown(),
                readings.maxRelError());
    return 0;
}

static int etaBatch(BatchTab &tab, const QString &folder, const QString &out)
{
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(folder);
    tab.outputPicker()->set(out);
    const qsizetype files = QDir(folder).entryList(QDir::Files).size();
    // Each file's number must come with a share of the whole batch, which never goes back.
    static const QRegularExpression FILE_PERCENT(
        QStringLiteral("^file (\\d+) of (\\d+) · (\\d+) %"));
    int lastPercent = 0;
    bool wrong = false;
    const Readings readings = readTimesLeft(tab, [&](double, const QString &text) {
        const QRegularExpressionMatch match = FILE_PERCENT.match(text);
        if (!match.hasMatch())
            return;
        wrong = wrong || match.captured(2).toInt() != files
                || match.captured(3).toInt() < lastPercent;
        lastPercent = match.captured(3).toInt();
    });
    const qsizetype done = tab.log()->text().count(QStringLiteral("✅  Done"));
    if (done != files || wrong) {
        std::fprintf(stderr, "batch failed:\n%s\n", qPrintable(tab.log()->text()));
        return 1;
    }
    std::printf("files=%lld batch_s=%.1f first_shown_s=%.1f max_rel_error=%.3f worst_at_s=%.1f\n",
                qint64(files),
                readings.total,
                readings.firstShown(),
                readings.maxRelError(),
                readings.worst().first);
    return 0;
}

static int etaSizeLimit(CompressTab &tab, const QString &source, double limitMb, const QString &out)
{
    tab.filePicker()->set(source);
    tab.outputPicker()->set(out);
    tab.sizeLimitBox()->setCurrentIndex(tab.sizeLimitBox()->findData(int(SizeLimitChoice::Custom)));
    tab.customLimitEntry()->setValue(limitMb);
    // The share shown must never go back, nor leap: the runs follow one another on one bar.
    static const QRegularExpression PERCENT(QStringLiteral("^([0-9]+) %"));
    int lastPercent = 0;
    int maxStep = 0;
    bool back = false;
    const Readings readings = readTimesLeft(tab, [&](double, const QString &text) {
        const QRegularExpressionMatch match = PERCENT.match(text);
        if (!match.hasMatch())
            return;
        const int percent = match.captured(1).toInt();
        back = back || percent < lastPercent;
        maxStep = std::max(maxStep, percent - lastPercent);
        lastPercent = percent;
    });
    const QString log = tab.log()->text();
    if (!log.contains(QStringLiteral("✅  Done")) || back) {
        std::fprintf(stderr, "size-limited compress failed:\n%s\n", qPrintable(log));
        return 1;
    }
    // Without the two passes the figure would say nothing of them.
    if (!log.contains(QStringLiteral("two passes instead"))) {
        std::fprintf(stderr, "the encode at the quality fitted the limit:\n%s\n", qPrintable(log));
        return 1;
    }
    std::printf("encode_s=%.1f first_shown_s=%.1f max_rel_error=%.3f worst_at_s=%.1f "
                "max_percent_step=%d\n",
                readings.total,
                readings.firstShown(),
                readings.maxRelError(),
                readings.worst().first,
                maxStep);
    return 0;
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3)
        return 2;
    QTemporaryDir dir;
    Prefs prefs(dir.filePath(QStringLiteral("prefs.json")));
    if (args.at(1) == u"photos")
        return photos(dir, prefs, args.at(2), args.value(3).toInt());
    if (args.at(1) == u"thumbs")
        return thumbs(dir, prefs, args.at(2), args.value(3).toInt());
    if (args.at(1) == u"read")
        return readToFirstJob(dir, prefs, args.at(2).toInt());
    if (args.at(1) == u"songs")
        return songs(dir, prefs, args.at(2).toInt());
    if (args.at(1) == u"stall" && args.value(3) == u"photos") {
        const int count = args.at(2).toInt();
        const QString folder = dir.filePath(QStringLiteral("photos"));
        if (!makeTinyPhotos(folder, count))
            return 1;
        PhotosTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
        return stall(tab, folder, dir.filePath(QStringLiteral("out")), count);
    }
    CompressTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    tab.resize(900, 640);
    tab.show();

    if (args.at(1) == u"eta")
        return eta(tab, args.at(2), dir.path());
    if (args.at(1) == u"eta-batch")
        return etaBatch(tab, args.at(2), dir.path());
    if (args.at(1) == u"eta-size-limit")
        return etaSizeLimit(tab, args.at(2), args.value(3).toDouble(), dir.path());

    if (args.at(1) == u"tree")
        return tree(tab, dir.path(), args.at(2).toInt(), args.value(3).toInt());

    if (args.at(1) == u"stall") {
        const int count = args.at(2).toInt();
        const QString folder = dir.filePath(QStringLiteral("sources"));
        makeClips(folder, count);
        return stall(tab, folder, dir.filePath(QStringLiteral("out")), count);
    }

    if (args.at(1) == u"overhead") {
        const int count = args.at(2).toInt();
        const QString folder = dir.filePath(QStringLiteral("sources"));
        makeClips(folder, count);
        tab.modeButton(SourceMode::Batch)->setChecked(true);
        tab.folderPicker()->set(folder);
        tab.outputPicker()->set(dir.filePath(QStringLiteral("out")));
        const double tabMs = tabRunMs(tab);
        const double directMs = directRunMs(QStringLiteral("ffmpeg"), {}, count);
        std::printf("tab_ms=%.1f direct_ms=%.1f\n", tabMs, directMs);
        return 0;
    }

    // A real encode: the tab and the direct command three times each, alternated, best of each.
    const QString source = args.at(2);
    const QString out = dir.filePath(QStringLiteral("direct.mp4"));
    // The very command the tab's runner starts on this ffmpeg.
    const bool takesPcmInMp4 = QProcess::execute(QStringLiteral("ffmpeg"),
                                                 FFmpegRunner::pcmMp4TrialArgs())
                               == 0;
    const QStringList command = FFmpegRunner::asRun(tab.buildArgs(source, out), takesPcmInMp4);
    tab.filePicker()->set(source);
    tab.outputPicker()->set(dir.path());
    double tabMs = 1e18, directMs = 1e18;
    for (int round = 0; round < 3; ++round) {
        tabMs = std::min(tabMs, tabRunMs(tab));
        directMs = std::min(directMs, directRunMs(QStringLiteral("ffmpeg"), command, 1));
    }
    if (!tab.log()->text().contains(QStringLiteral("✅  Done"))
        || !QFile::exists(
            dir.filePath(QFileInfo(source).completeBaseName() + QStringLiteral("_compressed.mp4")))
        || !QFile::exists(out)) {
        std::fprintf(stderr, "compress failed:\n%s\n", qPrintable(tab.log()->text()));
        return 1;
    }
    std::printf("tab_ms=%.1f direct_ms=%.1f ui_cpu_ms=%.1f\n", tabMs, directMs, g_uiCpuMs);
    return 0;
}
