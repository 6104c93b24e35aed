// "Even out volume" through the real Audio tab.
//
//   bench_loudness table   the tests' sounds of very different loudness (quiet speech, loud
//                          music, long silences, 5.1, a mono voice memo at 44.1 kHz) as WAV
//                          files, evened out to M4A and to FLAC; one line per output, then
//                          "max_abs_error_lu=… max_true_peak_dbtp=… kept=…": the largest distance
//                          of an output's integrated loudness from the target, its highest true
//                          peak (both by ffmpeg's ebur128 filter), and whether every output kept
//                          its source's rate and channels
//   bench_loudness time    a 3-minute stereo song to MP3 (192k) through the tab, beside the
//                          same two ffmpeg commands run by a shell, three times each,
//                          alternated: "tab_ms=… passes_ms=… shell_ms=…", best of each. The
//                          tab's time runs from the Start click to the end; its passes', from
//                          its job's start to the encode's last line, leaving out the reading
//                          of the source at Start and the check of the output, which every job
//                          of the tab has

#include "clip_support.h"
#include "core/jobs/batch_runner.h"
#include "core/media/loudness.h"
#include "core/prefs.h"
#include "tabs/audio_tab.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The time from the last job's start to its last log line, in ms.
static double g_passesMs = 0;

static double runTab(AudioTab &tab)
{
    QElapsedTimer clock;
    clock.start();
    qint64 jobStart = 0;
    const QMetaObject::Connection started = QObject::connect(tab.runner(),
                                                             &BatchRunner::jobStarted,
                                                             [&] {
                                                                 jobStart = clock.nsecsElapsed();
                                                             });
    const QMetaObject::Connection line = QObject::connect(tab.runner(), &BatchRunner::logLine, [&] {
        g_passesMs = (clock.nsecsElapsed() - jobStart) / 1e6;
    });
    tab.startButton()->click();
    while (tab.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(started);
    QObject::disconnect(line);
    return clock.nsecsElapsed() / 1e6;
}

static QString audioOf(const QString &path, const QString &field)
{
    return stream(probe(path), QStringLiteral("audio")).value(field).toVariant().toString();
}

static int table(AudioTab &tab, const QTemporaryDir &dir)
{
    const QString folder = dir.filePath(QStringLiteral("sounds"));
    QDir().mkpath(folder);
    for (int i = 0; i < testSounds().size(); ++i) {
        if (!makeSound(QStringLiteral("%1/sound%2.wav").arg(folder).arg(i), testSounds().at(i)))
            return 1;
    }
    // Each source measured once, before the tab runs.
    QList<MeasuredLoudness> before;
    for (int i = 0; i < testSounds().size(); ++i) {
        const std::optional<MeasuredLoudness> measured = measuredLoudness(
            QStringLiteral("%1/sound%2.wav").arg(folder).arg(i));
        if (!measured)
            return 1;
        before << *measured;
    }
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(folder);
    double maxError = 0;
    double maxPeak = -1000;
    bool kept = true;
    for (const auto &[format, extension] :
         {std::pair{"M4A  (AAC in container)", "m4a"}, std::pair{"FLAC (lossless)", "flac"}}) {
        tab.formatBox()->setCurrentText(QString::fromUtf8(format));
        runTab(tab);
        for (int i = 0; i < testSounds().size(); ++i) {
            const QString source = QStringLiteral("%1/sound%2.wav").arg(folder).arg(i);
            const QString out
                = QStringLiteral("%1/sound%2_audio.%3").arg(folder).arg(i).arg(extension);
            const std::optional<MeasuredLoudness> after = measuredLoudness(out);
            if (!after) {
                std::fprintf(stderr,
                             "%s failed:\n%s\n",
                             qPrintable(out),
                             qPrintable(tab.log()->text().right(3000)));
                return 1;
            }
            const bool same = audioOf(out, QStringLiteral("sample_rate"))
                                  == audioOf(source, QStringLiteral("sample_rate"))
                              && audioOf(out, QStringLiteral("channels"))
                                     == audioOf(source, QStringLiteral("channels"));
            std::printf("%s to %s: %.1f LUFS, peak %.1f dBTP -> %.1f LUFS, peak %.1f dBTP, %s Hz, "
                        "%s channels%s\n",
                        testSounds().at(i).name,
                        extension,
                        before.at(i).lufs,
                        before.at(i).peak,
                        after->lufs,
                        after->peak,
                        qPrintable(audioOf(out, QStringLiteral("sample_rate"))),
                        qPrintable(audioOf(out, QStringLiteral("channels"))),
                        same ? "" : " (CHANGED)");
            maxError = std::max(maxError, std::abs(after->lufs - TARGET_LUFS));
            maxPeak = std::max(maxPeak, after->peak);
            kept = kept && same;
            QFile::remove(out);
        }
    }
    std::printf("max_abs_error_lu=%.2f max_true_peak_dbtp=%.2f kept=%s\n",
                maxError,
                maxPeak,
                kept ? "yes" : "no");
    return 0;
}

// A word for the shell, quoted.
static QString quoted(const QString &word)
{
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

static int time(AudioTab &tab, const QTemporaryDir &dir)
{
    TestSound song = testSounds().at(1); // loud music
    song.seconds = 180;
    const QString source = dir.filePath(QStringLiteral("song.flac"));
    if (!makeSound(source, song, {QStringLiteral("-c:a"), QStringLiteral("flac")}))
        return 1;
    tab.formatBox()->setCurrentText(QStringLiteral("MP3  (192k)"));
    tab.modeButton(SourceMode::Single)->setChecked(true);
    tab.filePicker()->set(source);

    // The same two commands the tab runs, with the gain the tab found.
    const QString out = dir.filePath(QStringLiteral("shell.mp3"));
    const QStringList encode = tab.buildArgs(source, out).first;
    double tabMs = 1e18, passesMs = 1e18, shellMs = 1e18;
    for (int round = 0; round < 3; ++round) {
        tabMs = std::min(tabMs, runTab(tab));
        passesMs = std::min(passesMs, g_passesMs);
        static const QRegularExpression MEASURED(
            QStringLiteral("measured (-?[0-9.]+) LUFS, peaks at (-?[0-9.]+) dBTP"));
        const QRegularExpressionMatch found = MEASURED.match(tab.log()->text());
        if (!found.hasMatch() || !tab.log()->text().contains(QStringLiteral("✅"))) {
            std::fprintf(stderr, "the tab failed:\n%s\n", qPrintable(tab.log()->text().right(3000)));
            return 1;
        }
        const LoudnessGain gain = gainFor(
            {found.captured(1).toDouble(), found.captured(2).toDouble()});
        QStringList words;
        for (const QString &word : measureArgs(encode))
            words << quoted(word);
        words << QStringLiteral("&& ffmpeg");
        for (const QString &word : withGain(encode, gain.gainDb))
            words << quoted(word);
        QElapsedTimer clock;
        clock.start();
        QProcess shell;
        shell.setStandardInputFile(QProcess::nullDevice());
        shell.setStandardOutputFile(QProcess::nullDevice());
        shell.setStandardErrorFile(QProcess::nullDevice());
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("ffmpeg ") + words.join(u' ')});
        shell.waitForFinished(-1);
        shellMs = std::min(shellMs, clock.nsecsElapsed() / 1e6);
        if (shell.exitCode() != 0 || !QFile::exists(out)) {
            std::fprintf(stderr, "the shell's commands failed\n");
            return 1;
        }
    }
    std::printf("tab_ms=%.1f passes_ms=%.1f shell_ms=%.1f\n", tabMs, passesMs, shellMs);
    return 0;
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString what = application.arguments().value(1);
    QTemporaryDir dir;
    Prefs prefs(dir.filePath(QStringLiteral("prefs.json")));
    AudioTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    tab.resize(900, 640);
    tab.show();
    tab.evenVolumeCheck()->setChecked(true);
    if (what == u"table")
        return table(tab, dir);
    if (what == u"time")
        return time(tab, dir);
    return 2;
}
