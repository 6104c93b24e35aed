// "Even out volume" on the tabs that make sound: real sounds of very different loudness through
// the real tabs and ffmpeg, measured afterwards with ffmpeg's own meter.

#include "core/media/loudness.h"
#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/ringtone_tab.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// The output's loudness is the target's, within 1 LU, and its peaks are under the limit.
void verifyEvened(const QString &path)
{
    const std::optional<MeasuredLoudness> measured = measuredLoudness(path);
    QVERIFY2(measured, qPrintable(path));
    QVERIFY2(std::abs(measured->lufs - TARGET_LUFS) <= 1.0,
             qPrintable(QStringLiteral("%1: %2 LUFS").arg(path).arg(measured->lufs)));
    QVERIFY2(measured->peak <= -1.0,
             qPrintable(QStringLiteral("%1: peaks at %2 dBTP").arg(path).arg(measured->peak)));
}

// A hash of a file's picture as stored: two encodes of the same picture match only when their
// frames do.
QByteArray pictureHash(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "hash", "-"});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed();
}

} // namespace

class TestEvenVolume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Clips with a quiet voice-like sound.
        const QString voice = testSounds().first().graph;
        QVERIFY(makeLavfiClip(m_clips.filePath(QStringLiteral("quiet.mp4")),
                              stillPicture(3),
                              3,
                              QStringLiteral("aac"),
                              voice));
        QVERIFY(makeLavfiClip(m_clips.filePath(QStringLiteral("busy.mp4")),
                              busyPicture(3),
                              3,
                              QStringLiteral("aac"),
                              voice));
    }

    void audioFolderOfSongs()
    {
        // Five songs at very different levels, in different formats, rates and channels: the
        // Audio tab's MP3s of them all come out within 1 LU of each other and of the target,
        // each at its own rate and channels.
        TabHarness<AudioTab> t;
        const QString songs = t.path(QStringLiteral("songs"));
        QVERIFY(QDir().mkpath(songs));
        const QStringList codecs[] = {{"-c:a", "flac"},
                                      {"-c:a", "libmp3lame", "-b:a", "192k"},
                                      {"-c:a", "pcm_s16le"},
                                      {"-c:a", "flac"},
                                      {"-c:a", "aac"}};
        const QStringList endings = {"flac", "mp3", "wav", "flac", "m4a"};
        QList<double> before;
        for (int i = 0; i < testSounds().size(); ++i) {
            const QString song = QStringLiteral("%1/song%2.%3").arg(songs).arg(i).arg(endings.at(i));
            QVERIFY(makeSound(song, testSounds().at(i), codecs[i]));
            before << measuredLoudness(song)->lufs;
        }
        QVERIFY(*std::max_element(before.begin(), before.end())
                    - *std::min_element(before.begin(), before.end())
                > 20);

        t.tab->formatBox()->setCurrentText(QStringLiteral("MP3  (192k)"));
        QVERIFY(!t.tab->evenVolumeCheck()->isChecked());
        t.tab->evenVolumeCheck()->setChecked(true);
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(songs);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 120000);
        const QString log = t.log();
        QCOMPARE(log.count(QStringLiteral("ℹ  Even out volume: measured ")), testSounds().size());
        QCOMPARE(log.count(QStringLiteral(", to -16.0 LUFS.")), testSounds().size());
        for (int i = 0; i < testSounds().size(); ++i) {
            const QString out = QStringLiteral("%1/song%2_audio.mp3").arg(songs).arg(i);
            verifyEvened(out);
            const QJsonObject audio = stream(probe(out), QStringLiteral("audio"));
            QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString().toInt(),
                     testSounds().at(i).rate);
            // MP3 holds two channels at most; LAME takes 5.1 down to stereo itself.
            const QString layout = testSounds().at(i).layout;
            QCOMPARE(audio.value(QStringLiteral("channel_layout")).toString(),
                     layout == u"5.1" ? QStringLiteral("stereo") : layout);
        }
    }

    void compressKeepsThePicture()
    {
        // The box changes the sound and nothing else: the picture is the same encode as without
        // it. A copied sound can't be changed, so it becomes AAC, and the log says so.
        TabHarness<CompressTab> t;
        const QString source = t.path(QStringLiteral("quiet.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("quiet.mp4")), source));
        const QString out = t.path(QStringLiteral("out/quiet_compressed.mp4"));
        t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
        t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
        t.tab->audioBox()->setCurrentIndex(CompressTab::audioIndex(QStringLiteral("copy")));
        runSingle(*t.tab, source);
        QVERIFY2(t.log().contains(QStringLiteral("✅  Done")), qPrintable(t.log()));
        QVERIFY(!t.log().contains(QStringLiteral("Even out volume")));
        const QByteArray plainPicture = pictureHash(out);
        QVERIFY(!plainPicture.isEmpty());

        t.tab->evenVolumeCheck()->setChecked(true);
        runSingle(*t.tab, source);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("✅  Done")), qPrintable(log));
        QVERIFY(log.contains(
            QStringLiteral("ℹ  A copied sound can't be evened out: it is encoded as AAC.\n")));
        QVERIFY(log.contains(QStringLiteral("ℹ  Even out volume: measuring the sound first.")));
        verifyEvened(out);
        QCOMPARE(stream(probe(out), QStringLiteral("audio")).value(QStringLiteral("codec_name")),
                 QStringLiteral("aac"));
        QCOMPARE(pictureHash(out), plainPicture);
    }

    void compressWithSizeLimit()
    {
        // Every pass of a size-limited encode carries the gain.
        TabHarness<CompressTab> t;
        const QString source = t.path(QStringLiteral("busy.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("busy.mp4")), source));
        t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
        t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
        t.tab->sizeLimitBox()->setCurrentIndex(
            t.tab->sizeLimitBox()->findData(int(SizeLimitChoice::Custom)));
        t.tab->customLimitEntry()->setValue(0.3);
        t.tab->evenVolumeCheck()->setChecked(true);
        runSingle(*t.tab, source);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("✅  Done")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("a second pass")), qPrintable(log));
        const QString out = t.path(QStringLiteral("out/busy_compressed.mp4"));
        QVERIFY(QFileInfo(out).size() <= 300000);
        verifyEvened(out);
    }

    void withoutSound()
    {
        // A video without sound is made as usual, with one line about it.
        TabHarness<CompressTab> t;
        const QString source = t.path(QStringLiteral("silent film.mp4"));
        QVERIFY(makeLavfiClip(source, stillPicture(1), 1, {}));
        t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
        t.tab->evenVolumeCheck()->setChecked(true);
        runSingle(*t.tab, source);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("✅  Done")), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("Even out volume")), 1);
        QVERIFY(log.contains(QStringLiteral(
            "ℹ  Even out volume: this file has no sound; the rest is made as usual.")));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("out/silent film_compressed.mp4"))));
    }

    void convertCopiesCanNotChangeTheSound()
    {
        TabHarness<ConvertTab> t;
        QCheckBox *box = t.tab->evenVolumeCheck();
        QVERIFY(box->isEnabled());
        box->setChecked(true);
        t.tab->videoFormatBox()->setCurrentText(QStringLiteral("MKV  (copy streams)"));
        QVERIFY(!box->isEnabled());
        // A copy with the box still ticked copies, untouched.
        const QString source = t.path(QStringLiteral("quiet.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("quiet.mp4")), source));
        runSingle(*t.tab, source);
        QVERIFY2(t.log().contains(QStringLiteral("✅")), qPrintable(t.log()));
        QVERIFY(!t.log().contains(QStringLiteral("Even out volume")));

        t.tab->videoFormatBox()->setCurrentText(QStringLiteral("WebM (VP9 + Opus)"));
        QVERIFY(box->isEnabled() && box->isChecked());
        runSingle(*t.tab, source, 120000);
        QVERIFY2(t.log().contains(QStringLiteral(", to -16.0 LUFS.")), qPrintable(t.log()));
        verifyEvened(t.path(QStringLiteral("quiet_converted.webm")));
    }

    void davinciWavAt48k()
    {
        // DaVinci's sound stays at its 48 kHz, evened out.
        TabHarness<DavinciTab> t;
        const QString source = t.path(QStringLiteral("quiet.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("quiet.mp4")), source));
        t.tab->presetBox()->setCurrentIndex(2); // Extract Audio as WAV
        t.tab->evenVolumeCheck()->setChecked(true);
        runSingle(*t.tab, source);
        const QString out = t.path(QStringLiteral("quiet_audio.wav"));
        QVERIFY2(t.log().contains(QStringLiteral(", to -16.0 LUFS.")), qPrintable(t.log()));
        verifyEvened(out);
        const QJsonObject audio = stream(probe(out), QStringLiteral("audio"));
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    }

    void ringtonePart()
    {
        // The ringtone's part is what is measured and evened out; the slider plays no part.
        TabHarness<RingtoneTab> t;
        const QString source = t.path(QStringLiteral("song.flac"));
        QVERIFY(makeSound(source, testSounds().at(1), {"-c:a", "flac"}));
        QVERIFY(t.tab->volumeSlider()->isEnabled());
        t.tab->evenVolumeCheck()->setChecked(true);
        QVERIFY(!t.tab->volumeSlider()->isEnabled());
        t.tab->sourcePicker()->set(source);
        t.tab->outputPicker()->set(t.path(QStringLiteral("tones")));
        t.tab->startEntry()->setText(QStringLiteral("0:01"));
        t.tab->durationSlider()->setValue(4);
        click(t.tab->createButton());
        QTRY_VERIFY_WITH_TIMEOUT(t.tab->createButton()->isEnabled(), 60000);
        const QString log = t.log();
        QVERIFY2(log.contains(
                     QStringLiteral("   Length : 4s\n\n\nℹ  Even out volume: measuring the "
                                    "sound first.\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral(", to -16.0 LUFS.")), qPrintable(log));
        const QString out = t.path(QStringLiteral("tones/my_ringtone.m4r"));
        verifyEvened(out);
        QVERIFY(std::abs(durationOf(out) - 4) < 0.2);
    }

    void cancelWhileMeasuring()
    {
        // Cancel in the measuring run leaves nothing behind.
        TabHarness<AudioTab> t;
        const QString source = t.path(QStringLiteral("long.wav"));
        QVERIFY(
            runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000", "-t", "900", source}));
        t.tab->evenVolumeCheck()->setChecked(true);
        t.tab->modeButton(SourceMode::Single)->setChecked(true);
        t.tab->filePicker()->set(source);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(t.log().contains(
                                     QStringLiteral("Even out volume: measuring the sound first")),
                                 30000);
        click(t.tab->cancelButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
        QVERIFY(!t.log().contains(QStringLiteral("Even out volume: measured")));
        // The runner removes the unfinished output once the job has gone.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(t.dir.path()).entryList(QDir::Files | QDir::Hidden),
                                  QStringList{QStringLiteral("long.wav")},
                                  10000);
    }

private:
    QTemporaryDir m_clips;
};

QTEST_MAIN(TestEvenVolume)
#include "tst_even_volume.moc"
