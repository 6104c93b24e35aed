/*
 * Checks how sound is brought to an even loudness, first in plain functions and then through real
 * ffmpeg runs. The table-driven tests pin the arithmetic of the gain, the wording of the log line,
 * the rewriting of argument lists and the reading of the meter's text. The later tests make sound
 * files in a temporary directory, let an EvenVolumeJob measure and then encode them, and mostly
 * measure or probe what came out. The job asks a callback for its encode once the gain is settled,
 * so the callback is where the tests see whether an encode was made and with what gain. The runs
 * need ffmpeg and ffprobe to be found by name.
 */
#include "clip_support.h"
#include "core/media/ffmpeg_job.h"
#include "core/media/loudness.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The peak of pure digital silence: zero amplitude has no finite level in decibels, and the meter
// prints it as "-inf".
constexpr double NO_PEAK = -std::numeric_limits<double>::infinity();

// What an even-volume job did: its end, its log, and the gain its encode was made for.
struct Run
{
    bool ok = false;
    QStringList lines;
    // Kept apart from gainDb because an empty gain is ambiguous: it can mean that no encode was
    // asked for, or that one was made with its volume left alone.
    bool encoded = false;
    std::optional<double> gainDb;
};

// Runs the job of `encodeArgs` (its output last) with its sound evened out, to its end.
Run runEvenVolume(const QStringList &encodeArgs, bool cancelAtOnce = false)
{
    Run run;
    // Writes into `run` by reference, so the job that holds this callback must be gone before
    // `run` is handed back. The arguments are held by copy.
    const auto encodeFor = [&run, encodeArgs](std::optional<double> gainDb) {
        run.encoded = true;
        run.gainDb = gainDb;
        auto *encode = new FfmpegJob(QStringLiteral("ffmpeg"), withGain(encodeArgs, gainDb));
        // Relies on the output path being the last argument, as it is for ffmpeg commands with one
        // output.
        encode->checkOutput(QStringLiteral("ffprobe"), encodeArgs.last());
        return encode;
    };
    auto *job = new EvenVolumeJob(QStringLiteral("ffmpeg"),
                                  encodeArgs,
                                  FfmpegProgress(),
                                  0.3,
                                  encodeFor);
    QObject::connect(job, &Job::logLine, [&run](const QString &line) { run.lines << line; });
    // The spy is attached before start(), so an end that comes early is recorded too.
    QSignalSpy finished(job, &Job::finished);
    job->start();
    // No event loop turns in this helper between start() and cancel(), so the cancel comes before
    // the measuring run's end can be handled here.
    if (cancelAtOnce)
        job->cancel();
    if (!finished.wait(120000))
        qWarning() << "the job did not end";
    // Read from the spy's record: the first argument of `finished` tells success. After a timeout
    // the record is empty and ok stays false, so the calling test fails instead of reading a
    // missing entry.
    run.ok = !finished.isEmpty() && finished.first().first().toBool();
    delete job;
    return run;
}

QStringList aacArgs(const QString &in, const QString &out)
{
    // The output has to stay last: runEvenVolume takes it from there for its check, and withGain
    // puts its filter right before it.
    return {QStringLiteral("-y"),
            QStringLiteral("-i"),
            in,
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("192k"),
            out};
}

// The lines of a run that start with the even-volume mark.
QString evenLines(const Run &run)
{
    QStringList found;
    for (const QString &line : run.lines) {
        // Looks anywhere in the line, because a symbol and two blanks come before the words.
        if (line.contains(QStringLiteral("Even out volume")))
            found << line;
    }
    return found.join(u'\n');
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in `_data` fills the table for
// the slot of the same name, which then runs once per row.
class TestLoudness : public QObject
{
    Q_OBJECT

private slots:
    void gain_data();
    void gain();
    void arguments_data();
    void arguments();
    void reader();
    void evenVolume_data();
    void evenVolume();
    void unusualSound_data();
    void unusualSound();
    void progressCountsBothRuns();
    void cancelWhileMeasuring();
    void unreadableSource();
};

void TestLoudness::gain_data()
{
    QTest::addColumn<double>("integrated");
    QTest::addColumn<double>("truePeak");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<double>("reached");
    QTest::addColumn<QString>("line");

    // The kinds travel as int, so the enum needs no registration with Qt's meta-type system to be
    // a table column.
    const int target = int(LoudnessGain::Kind::Target);
    const int limited = int(LoudnessGain::Kind::PeakLimited);
    const int silent = int(LoudnessGain::Kind::Silent);
    // The peak ends at -22 + 19 = -3 dBTP, below the bound, so the full gain is given.
    QTest::newRow("quiet") << -35.0 << -22.0 << target << 19.0 << -16.0
                           << "ℹ  Even out volume: measured -35.0 LUFS, peaks at -22.0 dBTP; "
                              "19.0 dB louder, to -16.0 LUFS.";
    QTest::newRow("loud") << -8.0 << 0.3 << target << -8.0 << -16.0
                          << "ℹ  Even out volume: measured -8.0 LUFS, peaks at 0.3 dBTP; 8.0 dB "
                             "quieter, to -16.0 LUFS.";
    // -15.5 + 14 is exactly -1.5: a peak that lands on the bound still counts as reaching the
    // target, not as limited.
    QTest::newRow("peak exactly at the limit") << -30.0 << -15.5 << target << 14.0 << -16.0
                                               << "ℹ  Even out volume: measured -30.0 LUFS, "
                                                  "peaks at -15.5 dBTP; 14.0 dB louder, to "
                                                  "-16.0 LUFS.";
    // The log rounds the reached loudness to a whole number here, so -20.5 reads as -21, while the
    // returned value keeps its fraction.
    QTest::newRow("would clip") << -30.0 << -11.0 << limited << 9.5 << -20.5
                                << "ℹ  Even out volume: measured -30.0 LUFS, peaks at -11.0 "
                                   "dBTP; 9.5 dB louder, reaches -21 LUFS: louder would clip.";
    // A loud sound whose peaks are already over the limit comes down to the limit, below the
    // target.
    QTest::newRow("over the limit and quiet enough") << -17.0 << 0.5 << limited << -2.0 << -19.0
                                                     << "ℹ  Even out volume: measured -17.0 "
                                                        "LUFS, peaks at 0.5 dBTP; 2.0 dB "
                                                        "quieter, reaches -19 LUFS: louder "
                                                        "would clip.";
    // No change is still the Target kind, with a gain of 0.0 dB and its own wording instead of
    // "louder" or "quieter".
    QTest::newRow("already there") << -16.0 << -6.0 << target << 0.0 << -16.0
                                   << "ℹ  Even out volume: measured -16.0 LUFS, peaks at -6.0 "
                                      "dBTP; left as it is, to -16.0 LUFS.";
    QTest::newRow("digital silence") << -70.0 << NO_PEAK << silent << 0.0 << -70.0
                                     << "ℹ  Even out volume: silent: nothing to even out.";
    // The peak is finite here, so silence has to be told by the loudness. Taken as an ordinary
    // sound, -70 LUFS would ask for 54 dB, and the peak at -60 would let it through.
    QTest::newRow("below the absolute gate") << -70.0 << -60.0 << silent << 0.0 << -70.0
                                             << "ℹ  Even out volume: silent: nothing to even "
                                                "out.";
}

void TestLoudness::gain()
{
    QFETCH(double, integrated);
    QFETCH(double, truePeak);
    QFETCH(int, kind);
    QFETCH(double, gainDb);
    QFETCH(double, reached);
    QFETCH(QString, line);
    const Loudness measured{integrated, truePeak};
    const LoudnessGain found = gainFor(measured);
    QCOMPARE(int(found.kind), kind);
    // QCOMPARE compares doubles by relative difference, which fails near zero: a gain of 0.0
    // against a tiny rounding error would not match. Adding 1 to both sides moves the comparison
    // away from zero.
    QCOMPARE(found.gainDb + 1, gainDb + 1);
    QCOMPARE(found.reachedLufs, reached);
    QCOMPARE(loudnessLine(measured, found), line);
}

// Each row gives an encode command, the number of extra plays, and the two commands expected from
// it: one that only measures, and one that encodes with a gain of -3.25 dB. The measuring command
// keeps the input side and what shapes the sound, such as its rate and filters, and drops the
// codecs, the picture's filter and the output file.
void TestLoudness::arguments_data()
{
    QTest::addColumn<QStringList>("encode");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QStringList>("measure");
    QTest::addColumn<QStringList>("gained");

    // Argument lists as words: none of these holds a blank.
    const auto words = [](const QString &text) {
        // Splits at each single blank, so a doubled blank in a row would add an empty argument and
        // break the match.
        return text.split(u' ');
    };
    // The meter is the last filter of the chain and its output is thrown away. Where the encode
    // has a filter of its own, the meter is joined to it with a comma in one -af, since ffmpeg
    // takes only one such chain per output stream. The mixdown of -ac 2 also appears as an aformat
    // filter ahead of the meter, so that it measures the mixed sound.
    const QString meter = QStringLiteral("ebur128=peak=true:framelog=verbose -f null -");
    QTest::newRow("a video's encode")
        << words("-y -i /in.mov -c:v libx264 -crf 23 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 "
                 "-c:a aac -map_metadata 0 /out.mp4")
        << 0 << words("-i /in.mov -vn -sn -dn -af " + meter)
        << words("-y -i /in.mov -c:v libx264 -crf 23 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 "
                 "-c:a aac -map_metadata 0 -af volume=-3.25dB /out.mp4");
    // The count is of repeats, not of plays: -stream_loop 2 plays the clip once and then twice
    // more. It stands before -i because it is an input option, and the encode itself does not get
    // it.
    QTest::newRow("a short clip, played three times")
        << words("-y -i /in.wav -c:a flac -ar 48000 /out.flac") << 2
        << words("-stream_loop 2 -i /in.wav -vn -sn -dn -ar 48000 -af " + meter)
        << words("-y -i /in.wav -c:a flac -ar 48000 -af volume=-3.25dB /out.flac");
    // The ringtone's part of the song, mixed down after its own volume: the meter hears what
    // is written, and a part is never looped.
    QTest::newRow("a part, mixed down, with a filter of its own")
        << words("-y -ss 00:00:30 -t 20 -i /song.flac -vn -acodec aac -ar 44100 -ac 2 "
                 "-af volume=1.50 /r.m4a")
        << 3
        << words("-ss 00:00:30 -t 20 -i /song.flac -vn -sn -dn -ar 44100 -ac 2 "
                 "-af volume=1.50,aformat=channel_layouts=stereo,"
                 + meter)
        << words("-y -ss 00:00:30 -t 20 -i /song.flac -vn -acodec aac -ar 44100 -ac 2 "
                 "-af volume=1.50,volume=-3.25dB /r.m4a");
    // The statistics pass of a size limit writes no sound.
    QTest::newRow("no sound written")
        << words("-y -i /in.mov -c:v libx264 -pass 1 -an -f null /dev/null") << 0
        << words("-i /in.mov -vn -sn -dn -af " + meter)
        << words("-y -i /in.mov -c:v libx264 -pass 1 -an -f null /dev/null");
}

void TestLoudness::arguments()
{
    QFETCH(QStringList, encode);
    QFETCH(int, loops);
    QFETCH(QStringList, measure);
    QFETCH(QStringList, gained);
    QCOMPARE(measureArgs(encode, loops), measure);
    // The gain is expected as one more filter just before the output path, or after a comma in an
    // existing -af. A command with -an comes back unchanged.
    QCOMPARE(withGain(encode, -3.25), gained);
}

void TestLoudness::reader()
{
    // ffmpeg's own words, as a run of the meter prints them; the summary of a run that failed
    // to set up its filters reads 0.0 and is never taken, as the run's end tells.
    LoudnessReader reader;
    // The result must stay empty before each of these lines, the last one included, so a loudness
    // without its peak is not yet a reading. The threshold and the range in between must not be
    // mistaken for either value.
    for (const char *line : {"Input #0, wav, from '/in.wav':",
                             "  Duration: 00:00:05.00, bitrate: 705 kb/s",
                             "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, "
                             "mono, s16, 705 kb/s",
                             "Stream mapping:",
                             "size=N/A time=00:00:04.50 bitrate=N/A speed= 170x",
                             "[Parsed_ebur128_0 @ 0x5608fb510480] Summary:",
                             "",
                             "  Integrated loudness:",
                             "    I:         -41.8 LUFS",
                             "    Threshold: -51.8 LUFS",
                             "  Loudness range:",
                             "    LRA:         0.0 LU",
                             "  True peak:",
                             "    Peak:      -38.1 dBFS"}) {
        QVERIFY(!reader.result());
        reader.feed(QString::fromUtf8(line));
    }
    QVERIFY(reader.result());
    QCOMPARE(reader.result()->integrated, -41.8);
    QCOMPARE(reader.result()->truePeak, -38.1);
    // The header says 5.00 s but the progress line says 4.50: the time actually played wins over
    // the announced duration.
    QCOMPARE(reader.length(), 4.5);
    QVERIFY(!reader.inputHasNoSound());

    // "-inf" has to be read as a number too. If it were rejected, a silent file would look like
    // one whose measuring gave no result.
    LoudnessReader silent;
    for (const char *line : {"[Parsed_ebur128_0 @ 0x1] Summary:",
                             "    I:         -70.0 LUFS",
                             "    Peak:       -inf dBFS"})
        silent.feed(QString::fromUtf8(line));
    QVERIFY(silent.result());
    QCOMPARE(silent.result()->truePeak, NO_PEAK);
    QCOMPARE(int(gainFor(*silent.result()).kind), int(LoudnessGain::Kind::Silent));

    // A file's tags can't pass for a sound or for the meter's summary.
    LoudnessReader picture;
    // The title holds "Audio:" and the comment holds the summary's heading, both behind a tag
    // name. The only real stream is video, so the reader must report no sound and ignore the -5.0
    // and -9.0 that follow the false heading. No progress line comes, so the length is the
    // header's 2.0 s.
    for (const char *line : {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in.mp4':",
                             "  Metadata:",
                             "    title           : Take 2: Audio: none",
                             "    comment         : [Parsed_ebur128_0 @ 0x1] Summary:",
                             "    I:          -5.0 LUFS",
                             "    Peak:       -9.0 dBFS",
                             "  Duration: 00:00:02.00, start: 0.000000, bitrate: 22 kb/s",
                             "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive)",
                             "Output #0, null, to 'pipe:':",
                             "Output file #0 does not contain any stream"})
        picture.feed(QString::fromUtf8(line));
    QVERIFY(picture.inputHasNoSound());
    QVERIFY(!picture.result());
    QCOMPARE(picture.length(), 2.0);
}

void TestLoudness::evenVolume_data()
{
    // The row carries an index into testSounds() rather than the sound itself, which spares a
    // meta-type for it. A sound added to that list is tested without a change here.
    QTest::addColumn<int>("sound");
    for (int i = 0; i < testSounds().size(); ++i)
        QTest::newRow(testSounds().at(i).name) << i;
}

void TestLoudness::evenVolume()
{
    // Real sounds of very different loudness, through the measuring run and the encode: each
    // comes out at the target within 1 LU, its peaks under the limit with room for the encoder,
    // its rate and channels as they were.
    QFETCH(int, sound);
    const TestSound &chosen = testSounds().at(sound);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    const QString out = dir.filePath(QStringLiteral("out.m4a"));
    QVERIFY(makeSound(in, chosen));
    // A reading taken apart from the job, so its gain is checked against something other than its
    // own measurement.
    const std::optional<MeasuredLoudness> before = measuredLoudness(in);
    QVERIFY(before);

    const Run run = runEvenVolume(aacArgs(in, out));
    QVERIFY2(run.ok, qPrintable(run.lines.join(u'\n')));
    QVERIFY(run.gainDb);
    // Both sides are rounded to 0.1 dB, the precision of the meter's summary. A source at -35.0
    // LUFS must give 19.0.
    QCOMPARE(std::round(*run.gainDb * 10) / 10, std::round((TARGET_LUFS - before->lufs) * 10) / 10);
    // This wording belongs to the Target kind; a limited gain says "reaches" instead. The listed
    // sounds therefore need peaks low enough to allow the full gain.
    QVERIFY2(evenLines(run).contains(QStringLiteral(", to -16.0 LUFS.")),
             qPrintable(evenLines(run)));
    // The log reads one encode: the measuring run's own lines stay out of it.
    QCOMPARE(run.lines.filter(QStringLiteral("ebur128")), QStringList());
    // ffmpeg announces its output once per run, so a second such line would come from the
    // measuring run.
    QCOMPARE(run.lines.filter(QStringLiteral("Output #0")).size(), 1);
    const std::optional<MeasuredLoudness> after = measuredLoudness(out);
    QVERIFY(after);
    QVERIFY2(std::abs(after->lufs - TARGET_LUFS) <= 1.0, qPrintable(QString::number(after->lufs)));
    // The gain aims for peaks of at most -1.5, and a lossy encoder can push them up a little, so
    // half a decibel is allowed for that.
    QVERIFY2(after->peak <= -1.0, qPrintable(QString::number(after->peak)));
    const QJsonObject audio = stream(probe(out), QStringLiteral("audio"));
    // ffprobe writes the sample rate as a string in its JSON, hence the detour through toString().
    QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString().toInt(), chosen.rate);
    QCOMPARE(audio.value(QStringLiteral("channel_layout")).toString(), chosen.layout);
}

void TestLoudness::unusualSound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("silent") << "silent"
                            << "ℹ  Even out volume: silent: nothing to even out.";
    QTest::newRow("no sound") << "no sound"
                              << "ℹ  Even out volume: this file has no sound; the rest is made "
                                 "as usual.";
    QTest::newRow("under 3 s") << "short"
                               << "ℹ  Even out volume: the sound lasts under 3 s, too short for "
                                  "a steady reading; it is measured once more, played 4 times "
                                  "over.";
    // Only the end of the line is compared, as the numbers before it depend on the measured sound.
    QTest::newRow("would clip") << "clicks"
                                << "louder would clip.";
}

void TestLoudness::unusualSound()
{
    // Each is still made, and the log says what was done with its sound.
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString in = dir.filePath(QStringLiteral("in.wav"));
    QString out = dir.filePath(QStringLiteral("out.m4a"));
    if (kind == u"silent") {
        // Four seconds keep this sound clear of the 3 s rule, so only its silence decides what is
        // logged.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "4", in}));
    } else if (kind == u"no sound") {
        in = dir.filePath(QStringLiteral("in.mp4"));
        out = dir.filePath(QStringLiteral("out.mp4"));
        QVERIFY(makeStillClip(in, 1) && runFfmpeg({"-i", in, "-an", "-c", "copy", out}));
        // QFile::rename does not overwrite, so the old input has to go first. The move also frees
        // the output path, so a file found there later was written by the job.
        QVERIFY(QFile::remove(in) && QFile::rename(out, in));
    } else if (kind == u"short") {
        // At 0.8 s the sound is under the 3 s rule; four plays make 3.2 s, which is past it.
        QVERIFY(makeSound(in,
                          {"short",
                           QStringLiteral("sine=frequency=500:sample_rate=48000"),
                           48000,
                           QStringLiteral("stereo"),
                           0.8}));
    } else {
        QVERIFY(makeSound(in, CLICKS_SOUND));
    }
    QStringList args = aacArgs(in, out);
    // The clip has only a picture, so the command names a video codec. Its audio codec then has
    // nothing to act on.
    if (kind == u"no sound")
        args = {"-y", "-i", in, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out};
    const Run run = runEvenVolume(args);
    QVERIFY2(run.ok, qPrintable(run.lines.join(u'\n')));
    QVERIFY2(evenLines(run).contains(said), qPrintable(evenLines(run)));
    // Silence and missing sound do not stop the encode; it is made with an empty gain, as the
    // checks below show.
    QVERIFY(run.encoded);
    const QJsonObject written = probe(out);
    if (kind == u"no sound") {
        QVERIFY(!stream(written, QStringLiteral("video")).isEmpty());
        QVERIFY(!run.gainDb);
        return;
    }
    const std::optional<MeasuredLoudness> after = measuredLoudness(out);
    QVERIFY(after);
    if (kind == u"silent") {
        QVERIFY(!run.gainDb);
        // -70 is the bottom of the meter's scale, so the silent file must come out as silent as it
        // went in.
        QCOMPARE(after->lufs, -70.0);
    } else if (kind == u"short") {
        // The reading from the looped sound must give a gain that also fits the single play that
        // is written.
        QVERIFY(std::abs(after->lufs - TARGET_LUFS) <= 1.0);
    } else {
        QVERIFY2(after->peak <= -1.0, qPrintable(QString::number(after->peak)));
        // The clicks must stay below -18 LUFS. Nearer to the target, the gain would not have been
        // held back by the peaks.
        QVERIFY(after->lufs < TARGET_LUFS - 2);
    }
}

void TestLoudness::progressCountsBothRuns()
{
    // The measuring run fills its share of the bar and no more; the encode fills the rest.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("long.wav"));
    // Twenty minutes of noise keep both runs busy long enough to report their progress.
    QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000", "-t", "1200", in}));
    const QStringList encode
        = {"-y", "-i", in, "-c:a", "pcm_s16le", dir.filePath(QStringLiteral("out.wav"))};
    constexpr double share = 0.3;
    bool encoding = false;
    QList<double> measuring;
    QList<double> encoded;
    // Declared after the lists and the flag that its callbacks refer to, so it is destroyed before
    // them.
    EvenVolumeJob job(QStringLiteral("ffmpeg"),
                      encode,
                      FfmpegProgress(),
                      share,
                      [&](std::optional<double> gainDb) {
                          // Asking for the encode marks the switch between the runs: fractions
                          // reported from here on go to the second list.
                          encoding = true;
                          return new FfmpegJob(QStringLiteral("ffmpeg"), withGain(encode, gainDb));
                      });
    connect(&job, &Job::progressed, [&] {
        // The fraction can be empty while no progress is known; such reports are left out.
        if (const std::optional<double> done = job.fraction())
            (encoding ? encoded : measuring) << *done;
    });
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QVERIFY(finished.wait(120000));
    QVERIFY(finished.first().first().toBool());
    QVERIFY2(!measuring.isEmpty() && !encoded.isEmpty(), "both runs tell their progress");
    // Equal neighbours pass, but a step back in the bar does not.
    QVERIFY(std::is_sorted(measuring.begin(), measuring.end()));
    QVERIFY(std::is_sorted(encoded.begin(), encoded.end()));
    // With a share of 0.3, the last report of the measuring run must lie above 0.15 and at most at
    // 0.3.
    QVERIFY2(measuring.last() > share / 2 && measuring.last() <= share,
             qPrintable(QString::number(measuring.last())));
    // The encode starts no lower than 0.3. If its own progress fills the other 0.7, passing 0.6
    // means that more than about 43 % of it was reported. The last report stays below 1, so the
    // end is told by `finished` and not by a full bar.
    QVERIFY2(encoded.first() >= share && encoded.last() > 0.6 && encoded.last() < 1,
             qPrintable(QString::number(encoded.last())));
}

void TestLoudness::cancelWhileMeasuring()
{
    // Stopped in its measuring run, the job ends as stopped, makes no encode and leaves no
    // child behind.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("long.wav"));
    const QString out = dir.filePath(QStringLiteral("out.m4a"));
    // Ten minutes of noise give the measuring run enough work that the cancel meets it unfinished.
    QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000", "-t", "600", in}));
    const Run run = runEvenVolume(aacArgs(in, out), true);
    QVERIFY(!run.ok);
    // The callback was not called, so the job did not go on to its second step after the cancel.
    QVERIFY(!run.encoded);
    QVERIFY(!QFileInfo::exists(out));
    // Checked repeatedly for a few seconds, since a stopped process can take a moment to disappear
    // after the job has ended.
    QTRY_VERIFY(childPids().isEmpty());
}

void TestLoudness::unreadableSource()
{
    // A measuring run that fails fails the job: nothing is made without its gain.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("song.mp3"));
    // Only the name says MP3: the repeated letter holds no audio for ffmpeg to find, so the run
    // fails at its input.
    writeFile(in, QByteArray(4096, 'x'));
    const Run run = runEvenVolume(aacArgs(in, dir.filePath(QStringLiteral("out.m4a"))));
    QVERIFY(!run.ok);
    QVERIFY(!run.encoded);
    // contains() on a string list matches a whole line, so this wording is pinned exactly, while
    // the filter() below looks for a part of a line.
    QVERIFY(run.lines.contains(QStringLiteral(
        "⚠  Even out volume: the sound could not be measured, so nothing was made.")));
    // ffmpeg's reason stands above it.
    QVERIFY2(!run.lines.filter(QStringLiteral("song.mp3: Invalid argument")).isEmpty(),
             qPrintable(run.lines.join(u'\n')));
}

// Runs with a QCoreApplication: the jobs and the spies need an event loop but no display. The moc
// file is included because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
