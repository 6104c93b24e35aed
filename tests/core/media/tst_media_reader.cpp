// The program's own reader against ffprobe, hostile files, a reader that crashes, and the
// fallback to ffprobe.
#include "clip_support.h"
#include "core/media/media_reader.h"
#include "core/media/tool_paths.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Every fact the tabs read, side by side, so a difference names its field.
QStringList facts(const MediaInfo &info)
{
    // These five entries are there even for a failed read. The duration is written with six
    // decimals, so two reads agree when their texts do.
    QStringList out = {QStringLiteral("error=") + info.error,
                       QStringLiteral("container=") + info.container,
                       QStringLiteral("duration=%1").arg(info.duration, 0, 'f', 6),
                       QStringLiteral("size=%1").arg(info.size),
                       QStringLiteral("created=") + info.creationTime};
    // A stream that is missing adds no entry, so one found by a single side shows up as lists of
    // different length.
    if (const auto &v = info.video)
        out << QStringLiteral("video=%1 %2x%3 rot=%4 r=%5 avg=%6 interlaced=%7 transfer=%8")
                   .arg(v->codec)
                   .arg(v->width)
                   .arg(v->height)
                   .arg(v->rotation)
                   .arg(v->rFrameRate.text(), v->avgFrameRate.text())
                   .arg(v->interlaced)
                   .arg(v->colourTransfer);
    if (const auto &a = info.audio)
        out << QStringLiteral("audio=%1 %2 Hz %3 ch %4 b/s")
                   .arg(a->codec)
                   .arg(a->sampleRate)
                   .arg(a->channels)
                   .arg(a->bitRate);
    if (const auto &c = info.cover)
        out << QStringLiteral("cover=%1 %2 %3 bytes").arg(c->index).arg(c->codec).arg(c->bytes);
    return out;
}

// Reads the files with a prober and waits for all the reports.
QList<MediaInfo> readAll(const QString &ffprobe, const QStringList &files)
{
    MediaProber prober(ffprobe);
    QSignalSpy finished(&prober, &MediaProber::finished);
    prober.start(files);
    // A timeout gives an empty list. Callers must therefore check the size before they index into
    // the result.
    if (!finished.wait(60000))
        return {};
    return prober.reports();
}

} // namespace

// Two routes to the same facts are compared: readAll goes through MediaProber, which uses the
// program's reader when there is one, and probeMedia runs ffprobe directly. The folder is shared
// by the tests, so their files have names of their own.
class TestMediaReader : public QObject
{
    Q_OBJECT

private slots:
    // Without a reader the prober falls back to ffprobe, and the comparisons below would set
    // ffprobe against itself and pass. A failure here stops the whole run.
    void initTestCase() { QVERIFY(!readerProgram(QStringLiteral("ffprobe")).isEmpty()); }

    // The facts the tabs use are the same, whichever reads them.
    void sameFactsAsFfprobe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("args"); // ffmpeg's, the output path added last

        // Both inputs are generated by ffmpeg itself, so the rows need no sample files: 30 frames
        // of 320x240, and a second of sound at 48 kHz.
        const QStringList test = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1"};
        const QStringList sine = {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000"};
        const QStringList x264 = {"-c:v", "libx264", "-preset", "ultrafast"};
        // The row that puts a value into the "created" fact, through the container's creation_time
        // tag.
        QTest::newRow("H.264 and AAC, dated")
            << "dated.mp4"
            << test + sine + x264
                   + QStringList{"-c:a", "aac", "-metadata", "creation_time=2024-05-01T10:00:00Z"};
        // arib-std-b67 is ffmpeg's name for the HLG transfer. This row checks that the colour
        // transfer is reported alike by both.
        QTest::newRow("HLG from a phone") << "hlg.mov"
                                          << test
                                                 + QStringList{"-c:v",
                                                               "libx265",
                                                               "-x265-params",
                                                               "log-level=error",
                                                               "-color_primaries",
                                                               "bt2020",
                                                               "-color_trc",
                                                               "arib-std-b67",
                                                               "-colorspace",
                                                               "bt2020nc",
                                                               "-an"};
        // The same interlaced settings as the camcorder clip of the probe's tests, here to compare
        // the flag and the rates, where fields and frames are easily confused.
        QTest::newRow("interlaced camcorder")
            << "camcorder.mts"
            << test + sine + x264
                   + QStringList{"-flags", "+ildct+ilme", "-x264opts", "tff=1", "-c:a", "ac3"};
        QTest::newRow("DNxHR and PCM") << "clean.mov"
                                       << test + sine
                                              + QStringList{"-c:v",
                                                            "dnxhd",
                                                            "-profile:v",
                                                            "dnxhr_hq",
                                                            "-pix_fmt",
                                                            "yuv422p",
                                                            "-c:a",
                                                            "pcm_s16le"};
        // No sine input, so neither list may have an audio entry.
        QTest::newRow("Matroska without sound")
            << "quiet.mkv" << test + QStringList{"-c:v", "libx264", "-preset", "ultrafast"};
        QTest::newRow("WebM") << "web.webm"
                              << test + sine
                                     + QStringList{"-c:v",
                                                   "libvpx",
                                                   "-deadline",
                                                   "realtime",
                                                   "-c:a",
                                                   "libopus"};
        // This row and the two after it have sound alone: neither list may have a video entry, and
        // the facts of the container and the sound must still agree.
        QTest::newRow("MP3") << "song.mp3" << sine + QStringList{"-c:a", "libmp3lame"};
        QTest::newRow("FLAC") << "song.flac" << sine + QStringList{"-c:a", "flac"};
        QTest::newRow("WAV, 24 bit") << "song.wav" << sine + QStringList{"-c:a", "pcm_s24le"};
        QTest::newRow("old AVI") << "old.avi"
                                 << test + sine
                                        + QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"};
    }
    void sameFactsAsFfprobe()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, args);
        const QString path = m_dir.filePath(file);
        // ffmpeg takes its output as the last argument, so the path is appended to the row's list
        // here.
        QVERIFY(runFfmpeg(args << path));
        const QList<MediaInfo> read = readAll(QStringLiteral("ffprobe"), {path});
        QCOMPARE(read.size(), 1);
        // Needed before the comparison: two reads that failed with the same error would have equal
        // facts and pass.
        QVERIFY2(read.first().ok(), qPrintable(read.first().error));
        QCOMPARE(facts(read.first()), facts(probeMedia(path, QStringLiteral("ffprobe"))));
    }

    // The phone clip of the tests (a rotation flag, a variable rate) and a song with its cover,
    // whose size ffprobe finds by a second look and the reader with the header.
    void sameFactsForPhonesAndCovers()
    {
        PhoneClip phone;
        phone.size = QStringLiteral("640x360");
        phone.seconds = 2;
        phone.variableRate = true;
        // Reported as -90 below, the signed form of the same turn.
        phone.rotate = 270;
        const QString clip = m_dir.filePath(QStringLiteral("phone.mp4"));
        QVERIFY(makePhoneClip(clip, phone));
        const QString song = m_dir.filePath(QStringLiteral("cover.m4a"));
        QVERIFY(makeSongWithCover(song, 1));
        const QList<MediaInfo> read = readAll(QStringLiteral("ffprobe"), {clip, song});
        QCOMPARE(read.size(), 2);
        // Checked against a fixed value as well, since the comparison that follows would also pass
        // if both sides were wrong in the same way.
        QCOMPARE(read.at(0).video->rotation, -90);
        QCOMPARE(facts(read.at(0)), facts(probeMedia(clip, QStringLiteral("ffprobe"))));
        // For the same reason the cover must exist and have a size: two reports that both miss it
        // would compare equal.
        QVERIFY(read.at(1).cover && read.at(1).cover->bytes > 0);
        QCOMPARE(facts(read.at(1)), facts(probeMedia(song, QStringLiteral("ffprobe"))));
    }

    // Each hostile file gets its own clear answer, and the files after it are read.
    void hostileFiles()
    {
        const QString good = m_dir.filePath(QStringLiteral("good.mp4"));
        QVERIFY(makePhoneClip(good, PhoneClip()));
        const QByteArray bytes = readFile(good);
        const QString cut = m_dir.filePath(QStringLiteral("cut.mp4"));
        // The first third of a real clip: it begins as an MP4 should and breaks off, unlike the
        // text and the empty file, which never look like one.
        writeFile(cut, bytes.left(bytes.size() / 3));
        const QString notes = m_dir.filePath(QStringLiteral("notes.mp4"));
        writeFile(notes, "shopping list");
        const QString empty = m_dir.filePath(QStringLiteral("empty.mp4"));
        writeFile(empty, {});
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Just a name; the file is never made.
        const QString gone = m_dir.filePath(QStringLiteral("gone.mp4"));

        // The good clip comes last, so reading it shows that none of the five before it stopped
        // the work.
        const QList<MediaInfo> read = readAll(QStringLiteral("ffprobe"),
                                              {cut, notes, empty, pipe, gone, good});
        QCOMPARE(read.size(), 6);
        QStringList errors;
        for (const MediaInfo &info : read)
            errors << info.error;
        // The answers come in the order of the files. Damaged, text and empty files share one
        // answer, the pipe and the missing file each have their own, and the empty string at the
        // end is the good clip's success.
        QCOMPARE(errors,
                 QStringList({QStringLiteral("not a media file that can be read"),
                              QStringLiteral("not a media file that can be read"),
                              QStringLiteral("not a media file that can be read"),
                              QStringLiteral("not read: it is a pipe, not a regular file."),
                              QStringLiteral("No such file or directory"),
                              QString()}));
        QVERIFY(read.last().video);
    }

    // A reader that crashes on a file: that file says so, and another reader reads the rest.
    void aCrashCostsOneFile()
    {
        // The reader is looked for beside a configured ffprobe. A folder with the real ffprobe and
        // a script under the reader's name therefore puts the script in the reader's place.
        ToolPath tools;
        tools.add(QStringLiteral("ffprobe"),
                  QStandardPaths::findExecutable(QStringLiteral("ffprobe")));
        const QString reader = tools.path() + QStringLiteral("/kettlereel-reader");
        // The script speaks the reader's protocol: paths come in on standard input, each ended by
        // a zero byte, so a path may hold spaces or line breaks. For a path with "crash" in it the
        // script kills itself with SIGSEGV, as a real crash would end it. Any other path is handed
        // to a newly started real reader, whose answer goes straight out through the script's
        // standard output.
        writeFile(reader,
                  QStringLiteral("#!/bin/bash\n"
                                 "while IFS= read -r -d '' path; do\n"
                                 "  case \"$path\" in *crash*) kill -SEGV $$;; esac\n"
                                 "  printf '%s\\0' \"$path\" | '%1'\n"
                                 "done\n")
                      .arg(readerProgram(QStringLiteral("ffprobe")))
                      .toUtf8());
        // The script can't be started without the right to execute it.
        QFile(reader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString good = m_dir.filePath(QStringLiteral("fine.mp4"));
        QVERIFY(makePhoneClip(good, PhoneClip()));
        const QString crash = m_dir.filePath(QStringLiteral("crash.mp4"));
        // The same bytes as the good clip: the file is sound, and its name alone sets off the
        // crash.
        QVERIFY(QFile::copy(good, crash));

        // Two crashes, with good files after each, so a new reader has to take over twice. The
        // answers must also stay with their own files, though the same paths come again and again.
        const QStringList files = {good, crash, good, crash, good, good};
        // The full path to this ffprobe is what selects the script; the bare name would find the
        // program's own reader.
        const QList<MediaInfo> read = readAll(tools.path() + QStringLiteral("/ffprobe"), files);
        QCOMPARE(read.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The file being read when the reader died gets the blame, and the message must be its
            // own and not spill over to its neighbours.
            if (files.at(i) == crash)
                QCOMPARE(read.at(i).error,
                         QStringLiteral("reading it stopped the reader; the file may be damaged"));
            else
                QVERIFY2(read.at(i).ok() && read.at(i).video, qPrintable(read.at(i).error));
        }
        QTRY_VERIFY(childPids().isEmpty());
    }

    // A configured ffprobe without a reader beside it reads alone; a bare name finds the
    // program's own reader.
    void ffprobeWhereThereIsNoReader()
    {
        // This folder gets ffprobe and no reader, the opposite of the one in aCrashCostsOneFile.
        ToolPath tools;
        tools.add(QStringLiteral("ffprobe"),
                  QStandardPaths::findExecutable(QStringLiteral("ffprobe")));
        const QString configured = tools.path() + QStringLiteral("/ffprobe");
        QVERIFY(readerProgram(configured).isEmpty());
        QVERIFY(!MediaReader(configured).usesReader());
        QVERIFY(MediaReader(QStringLiteral("ffprobe")).usesReader());

        const QString clip = m_dir.filePath(QStringLiteral("plain.mp4"));
        QVERIFY(makePhoneClip(clip, PhoneClip()));
        // The same clip twice, and the second report is the one compared: the fallback has to
        // carry on past its first file.
        const QList<MediaInfo> read = readAll(configured, {clip, clip});
        QCOMPARE(read.size(), 2);
        QCOMPARE(facts(read.at(1)), facts(probeMedia(clip, QStringLiteral("ffprobe"))));
    }

    // A reader that goes while its children read leaves none behind, and says nothing more.
    void goingStopsTheChildren()
    {
        const QString clip = m_dir.filePath(QStringLiteral("many.mp4"));
        QVERIFY(makePhoneClip(clip, PhoneClip()));
        // Declared outside the scope because the callbacks hold a reference to it and it is read
        // after the reader has gone.
        int answers = 0;
        {
            MediaReader reader(QStringLiteral("ffprobe"));
            // Far more requests than can be answered by the time the first answer is seen, so the
            // reader goes with work both under way and waiting.
            for (int i = 0; i < 200; ++i)
                reader.read(clip, [&answers](const MediaInfo &) { ++answers; });
            // QTRY_VERIFY runs the event loop, through which the answers arrive. The first answer
            // shows that the children are at work.
            QTRY_VERIFY(answers > 0);
        }
        const int said = answers;
        // Fewer than 200 shows that the reader was stopped part of the way; had it finished, the
        // checks that follow would prove nothing.
        QVERIFY(said < 200);
        QVERIFY(childPids().isEmpty());
        // Gives the event loop time to deliver a late answer. If one were still queued, its
        // callback would raise the count past the number noted above.
        QTest::qWait(200);
        QCOMPARE(answers, said);
    }

private:
    QTemporaryDir m_dir;
};

// Sets up an application without windows; the readers' answers and the waits above need its event
// loop.
QTEST_GUILESS_MAIN(TestMediaReader)
#include "tst_media_reader.moc"
