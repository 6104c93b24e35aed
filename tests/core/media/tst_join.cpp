// Joins: the order of the clips, when a copy is safe, what stops a join, the concat list's
// quoting, and joins made by the real ffmpeg from the argument lists the tabs would build,
// checked as the job checks its output.
#include "clip_support.h"
#include "core/media/ffmpeg_job.h"
#include "core/media/join.h"
#include "core/media/media_probe.h"

#include <QTemporaryDir>
#include <QTest>

// Lets these types be used as columns of a test table, where values are stored and fetched through
// Qt's meta-type system.
Q_DECLARE_METATYPE(MediaInfo)
Q_DECLARE_METATYPE(QList<JoinClip>)

namespace {

// The common starting point: a 10 s clip with H.264 picture and stereo AAC sound. Tests change one
// property of it at a time, so a mismatch or refusal can have just one cause.
MediaInfo videoInfo(int width = 1920, int height = 1080)
{
    MediaInfo info;
    info.duration = 10;
    VideoStream video;
    video.codec = QStringLiteral("h264");
    video.profile = QStringLiteral("High");
    video.width = width;
    video.height = height;
    video.pixelFormat = QStringLiteral("yuv420p");
    video.rFrameRate = Rate{30, 1};
    video.avgFrameRate = Rate{30, 1};
    video.timeBase = Rate{1, 15360};
    info.video = video;
    AudioStream audio;
    audio.codec = QStringLiteral("aac");
    audio.profile = QStringLiteral("LC");
    audio.sampleRate = 48000;
    audio.channels = 2;
    info.audio = audio;
    return info;
}

// The path is made up and no such file exists, which is enough for the planning functions because
// they work from the info given. The empty date means that the file's time is unknown.
JoinClip clip(const QString &name, const MediaInfo &info = videoInfo())
{
    return {QStringLiteral("/clips/") + name, info, QDateTime()};
}

// Reduces the clips to their file names, so that an order can be compared at a glance.
QStringList namesOf(const QList<JoinClip> &clips)
{
    QStringList names;
    for (const JoinClip &clip : clips)
        names << QFileInfo(clip.path).fileName();
    return names;
}

// What the Convert tab builds for a file: its one input, its format's codecs, the output.
QStringList convertArgs(const QString &in, const QStringList &codecs, const QString &out)
{
    return QStringList{QStringLiteral("-y"), QStringLiteral("-i"), in} + codecs + QStringList{out};
}

// The fastest preset is enough, since the tests look at shape and length and not at the quality of
// the picture.
const QStringList H264_AAC = {QStringLiteral("-c:v"),
                              QStringLiteral("libx264"),
                              QStringLiteral("-preset"),
                              QStringLiteral("ultrafast"),
                              QStringLiteral("-c:a"),
                              QStringLiteral("aac")};

bool runFfmpegArgs(const QStringList &args)
{
    // Both channels are merged so that ffmpeg's messages are at hand if it fails. Only their last
    // 2000 bytes are printed, where the actual error usually stands.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin")} + args);
    // waitForFinished() is also false when the program could not be started, and is asked first
    // because an exit code means nothing before the process has ended.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning().noquote() << process.readAll().right(2000);
        return false;
    }
    return true;
}

// The plan of these files as read, each with the time it was recorded.
QList<JoinClip> readClips(const QStringList &paths)
{
    // The clips stay in the order of the paths. The tests plan from this list without sorting it,
    // so the first path is the clip that the others are measured against.
    QList<JoinClip> clips;
    for (const QString &path : paths)
        clips.append({path, probeMedia(path, QStringLiteral("ffprobe")), QDateTime()});
    return clips;
}

} // namespace

// The first tests work on made-up infos and need no media. hostileNamesCopy() and mixedConvert()
// make real clips, join them with ffmpeg and probe the result.
class TestJoin : public QObject
{
    Q_OBJECT
private slots:
    void order();
    void copyMismatch_data();
    void copyMismatch();
    void refusal_data();
    void refusal();
    void convertedArgs();
    void hostileNamesCopy();
    void mixedConvert();
    void joinedOutputChecked_data();
    void joinedOutputChecked();
};

void TestJoin::order()
{
    // Recorded date first (the tag, else the file's time), then by name.
    JoinClip late = clip(QStringLiteral("a.mp4"));
    late.info.creationTime = QStringLiteral("2025-06-01T12:00:00.000000Z");
    JoinClip early = clip(QStringLiteral("z.mp4"));
    early.info.creationTime = QStringLiteral("2025-06-01T11:00:00.000000Z");
    JoinClip untagged = clip(QStringLiteral("m.mp4"));
    // This clip has no tag, so its file time of 11:30 has to place it between the tags of 11:00
    // and 12:00. Both kinds of time are given in UTC, which keeps the result the same in any time
    // zone.
    untagged.modified = QDateTime(QDate(2025, 6, 1), QTime(11, 30), Qt::UTC);
    JoinClip sameTimeB = clip(QStringLiteral("IMG_2.MOV"));
    JoinClip sameTimeA = clip(QStringLiteral("img_1.mov"));
    // Equal times leave the decision to the name. Upper case must not matter: by plain character
    // codes "IMG_2" would come before "img_1".
    sameTimeA.modified = sameTimeB.modified = QDateTime(QDate(2025, 6, 2), QTime(9, 0), Qt::UTC);
    QList<JoinClip> clips = {late, sameTimeB, untagged, sameTimeA, early};
    sortForJoin(clips);
    QCOMPARE(namesOf(clips), QStringList({"z.mp4", "m.mp4", "a.mp4", "img_1.mov", "IMG_2.MOV"}));
}

void TestJoin::copyMismatch_data()
{
    // Each row gives the third clip of a join and a piece of the reason expected for it. An empty
    // reason means that the clips can be copied.
    QTest::addColumn<MediaInfo>("other");
    QTest::addColumn<QString>("why");
    MediaInfo same = videoInfo();
    same.duration = 30; // lengths may differ
    QTest::newRow("same shape") << same << QString();
    MediaInfo info = videoInfo(1280, 720);
    QTest::newRow("size") << info << QStringLiteral("1280×720");
    // Starts again from the common info before each row, so that the differences don't pile up and
    // hide one another.
    info = videoInfo();
    // Width and height stay the same; only the turn stored beside the picture differs. Comparing
    // sizes alone would miss it.
    info.video->rotation = -90;
    QTest::newRow("rotation") << info << QStringLiteral("turned");
    info = videoInfo();
    info.video->profile = QStringLiteral("Main");
    QTest::newRow("profile") << info << QStringLiteral("profile Main");
    info = videoInfo();
    info.video->pixelFormat = QStringLiteral("yuv420p10le");
    QTest::newRow("pixel format") << info << QStringLiteral("yuv420p10le");
    info = videoInfo();
    info.video->rFrameRate = Rate{25, 1};
    QTest::newRow("frame rate") << info << QStringLiteral("25 fps");
    info = videoInfo();
    // The frame rate is equal here and only the unit in which times are counted differs, which is
    // still enough to rule out a copy.
    info.video->timeBase = Rate{1, 90000};
    QTest::newRow("time base") << info << QStringLiteral("1/90000");
    info = videoInfo();
    info.audio->sampleRate = 44100;
    QTest::newRow("sample rate") << info << QStringLiteral("44100 Hz");
    info = videoInfo();
    info.audio->channels = 1;
    // Checks a longer piece of the text: the clip's own value comes first, then that of “a.mp4”,
    // the first clip, with "channel" in the singular for 1.
    QTest::newRow("channels") << info << QStringLiteral("sound in 1 channel, “a.mp4” 2 channels");
    info = videoInfo();
    info.audio.reset();
    QTest::newRow("no sound") << info << QStringLiteral("has no sound and “a.mp4” some");
    info = videoInfo();
    info.video->codec = QStringLiteral("hevc");
    QTest::newRow("codec") << info << QStringLiteral("hevc");
}

void TestJoin::copyMismatch()
{
    QFETCH(MediaInfo, other);
    QFETCH(QString, why);
    // The odd clip stands third behind two equal ones, so looking at the first pair alone would
    // not find it.
    const QList<JoinClip> clips = {clip(QStringLiteral("a.mp4")),
                                   clip(QStringLiteral("b.mp4")),
                                   clip(QStringLiteral("c.mp4"), other)};
    // The leading colons pick the function under test. Without them the name would mean this test
    // method.
    const QString found = ::copyMismatch(clips);
    if (why.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        QCOMPARE(planJoin(clips, true, false).way, JoinWay::Copy);
    } else {
        // The reason must name both the property and the clip, so that a user knows which file
        // stands in the way.
        QVERIFY2(found.contains(why) && found.contains(QStringLiteral("“c.mp4”")),
                 qPrintable(found));
        const JoinPlan plan = planJoin(clips, true, false);
        QCOMPARE(plan.way, JoinWay::Convert);
        // The plan passes on the same words, so what the user reads is the true cause of the
        // conversion.
        QCOMPARE(plan.why, found);
    }
    // Where the output takes no copy, nothing is copied.
    QCOMPARE(planJoin(clips, false, false).way, JoinWay::Convert);
}

void TestJoin::refusal_data()
{
    QTest::addColumn<QList<JoinClip>>("clips");
    QTest::addColumn<bool>("soundOnly");
    QTest::addColumn<QString>("why");
    MediaInfo broken;
    // An info with an error text stands for a file that the probe could not read.
    broken.error = QStringLiteral("not a media file that can be read");
    MediaInfo silent = videoInfo();
    silent.audio.reset();
    MediaInfo song = videoInfo();
    song.video.reset();
    // A clip without sound is no obstacle when a picture is being made. The last row has the same
    // kind of pair and is refused, because there only the sound is wanted.
    QTest::newRow("fine") << QList<JoinClip>{clip("a.mp4"), clip("b.mp4", silent)} << false
                          << QString();
    QTest::newRow("one file") << QList<JoinClip>{clip("a.mp4")} << false
                              << QStringLiteral("at least two files");
    QTest::newRow("unreadable") << QList<JoinClip>{clip("a.mp4"), clip("notes.mp4", broken)}
                                << false << QStringLiteral("“notes.mp4” can't be read");
    QTest::newRow("no picture") << QList<JoinClip>{clip("a.mp4"), clip("song.m4a", song)} << false
                                << QStringLiteral("“song.m4a” has no picture");
    // Files without a picture can be joined with each other. It is the mix in the row above, one
    // with a picture and one without, that is refused.
    QTest::newRow("songs") << QList<JoinClip>{clip("a.m4a", song), clip("b.m4a", song)} << false
                           << QString();
    QTest::newRow("sound only, silent clip")
        << QList<JoinClip>{clip("a.mp4"), clip("quiet.mp4", silent)} << true
        << QStringLiteral("“quiet.mp4” has no sound");
}

void TestJoin::refusal()
{
    QFETCH(QList<JoinClip>, clips);
    QFETCH(bool, soundOnly);
    QFETCH(QString, why);
    // An empty text means that the join may go ahead; otherwise it holds the reason to show.
    const QString found = joinRefusal(clips, soundOnly);
    if (why.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(why), qPrintable(found));
}

void TestJoin::convertedArgs()
{
    // A measuring run's list: the sound alone, its own chain at the end of the graph, no loop.
    MediaInfo silent = videoInfo();
    silent.audio.reset();
    // The first false says that the output takes no copy, which makes this a converted join even
    // before the clips are compared.
    JoinPlan plan = planJoin({clip("a.mp4"), clip("b.mp4", silent)}, false, false);
    const QStringList measure = joinedArgs({"-stream_loop",
                                            "3",
                                            "-i",
                                            "/clips/a.mp4",
                                            "-vn",
                                            "-af",
                                            "ebur128=framelog=quiet",
                                            "-f",
                                            "null",
                                            "-"},
                                           plan);
    QVERIFY(!measure.contains("-stream_loop"));
    // The list came with one input and must leave with one per clip, here two.
    QCOMPARE(measure.count("-i"), 2);
    const QString graph = measure.at(measure.indexOf("-filter_complex") + 1);
    // The silent clip gets made-up silence as [a1], as long as the clip (10 s) and in the first
    // clip's form, 48000 Hz stereo. Without it concat would lack a sound input for that part. The
    // joined sound leaves as [ja], and the chain from -af is hung behind it and ends in [a].
    QVERIFY2(!graph.contains("[0:v") && graph.contains("concat=n=2:v=0:a=1[ja]")
                 && graph.endsWith("[ja]ebur128=framelog=quiet[a]")
                 && graph.contains("anullsrc=r=48000:cl=stereo:d=10.000000[a1]"),
             qPrintable(graph));
    QVERIFY(!measure.contains("-af") && !measure.contains("[v]"));

    // A copy asked of a converted join is an encode; the list's own maps give way to the graph's.
    const QStringList copy = joinedArgs({"-y",
                                         "-i",
                                         "/clips/a.mp4",
                                         "-map",
                                         "0:a:0",
                                         "-c",
                                         "copy",
                                         "-vf",
                                         "scale=640:-2",
                                         "/out/x.mkv"},
                                        plan);
    // ffmpeg can't copy a stream that comes out of a filter graph, so "copy" has to give way to
    // real encoders. The map 0:a:0 would take the sound of the first clip alone.
    QVERIFY(!copy.contains("copy") && !copy.contains("0:a:0"));
    QVERIFY(copy.contains("libx264") && copy.contains("aac"));
    QCOMPARE(copy.last(), QStringLiteral("/out/x.mkv"));
    // The chain given with -vf is applied after the join: it takes the joined picture from [jv]
    // and hands its result on as [v].
    QVERIFY(copy.at(copy.indexOf("-filter_complex") + 1).contains("[jv]scale=640:-2[v]"));

    // Thousands of clips: the graph goes in a file, not in one huge argument.
    QTemporaryDir work;
    plan = planJoin(QList<JoinClip>(3000, clip("a.mp4")), false, false);
    // Must be set before joinedArgs(), which writes the graph into this folder. The folder has to
    // last until the file has been read.
    plan.workFolder = work.path();
    const QStringList many = joinedArgs({"-y", "-i", "/clips/a.mp4", "/out/x.mp4"}, plan);
    const qsizetype script = many.indexOf("-filter_complex_script");
    // indexOf() gives -1 when the option is missing, and the lookup of the next argument would
    // then return the wrong entry.
    QVERIFY(script > 0);
    QFile file(many.at(script + 1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // With no filters of its own in the list, concat delivers [v] and [a] directly, without the
    // [jv] and [ja] steps seen above.
    QVERIFY(file.readAll().contains("concat=n=3000:v=1:a=1[v][a]"));
}

void TestJoin::hostileNamesCopy()
{
    // Names that would break or bend an unquoted list: a quote, spaces, a '#', a backslash, a
    // colon that looks like a protocol, and a line that looks like a directive.
    QTemporaryDir dir;
    const QStringList names = {"it's 1.mp4", "#2 \\ back.mp4", "http: 3.mp4", "x'\nfile 'other.mp4"};
    QStringList paths;
    // Files are made for the first three names. The fourth, with its line break, is used further
    // down only as a path.
    for (const QString &name : names.mid(0, 3)) {
        const QString path = dir.filePath(name);
        QVERIFY(makeLavfiClip(path, QStringLiteral("testsrc=size=160x120:rate=25:duration=1"), 1));
        paths << path;
    }
    QTemporaryDir work;
    const QList<JoinClip> clips = readClips(paths);
    // All three clips come from the same recipe, so nothing but their names could get in the way
    // of a copy.
    JoinPlan plan = planJoin(clips, true, false);
    QCOMPARE(plan.way, JoinWay::Copy);
    // The plan only points to the list. The caller has to write it with concatList() before ffmpeg
    // runs.
    plan.listPath = work.filePath(QStringLiteral("files.ffconcat"));
    QFile list(plan.listPath);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(concatList(clips));
    // Closing writes out what is still buffered; ffmpeg would otherwise find an empty or cut list.
    list.close();
    const QString out = dir.filePath(QStringLiteral("joined.mp4"));
    QVERIFY(runFfmpegArgs(joinedArgs(convertArgs(paths.first(), {"-c", "copy"}, out), plan)));
    const MediaInfo joined = probeMedia(out, QStringLiteral("ffprobe"));
    // Three clips of 1 s make 3 s. A name that was misread and skipped would leave about 2 s, far
    // outside the 0.15 s allowed.
    QVERIFY2(std::abs(joined.duration - 3.0) < 0.15, qPrintable(QString::number(joined.duration)));

    // A name with a line break can't stand in the list: that join converts instead.
    QList<JoinClip> broken = clips;
    // Only the path changes while the infos still match, so the line break is the sole reason left
    // against a copy.
    broken[1].path = dir.filePath(names.at(3));
    QVERIFY(::copyMismatch(broken).contains(QStringLiteral("line break")));
}

void TestJoin::mixedConvert()
{
    // A landscape clip at 30 fps, a portrait phone clip at 25 fps, one without sound: one
    // shape (the first clip's), its sound beside its picture all the way.
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.mp4"));
    const QString tall = dir.filePath(QStringLiteral("tall.mov"));
    const QString quiet = dir.filePath(QStringLiteral("quiet.mp4"));
    // One description is used for all three clips, and what is not set again carries over: the
    // silent clip keeps the 320x180 size and the 25 fps of the one before it.
    PhoneClip clipSpec;
    clipSpec.size = QStringLiteral("320x180");
    clipSpec.seconds = 1.5;
    QVERIFY(makePhoneClip(wide, clipSpec));
    clipSpec.fps = 25;
    clipSpec.rotate = 90;
    clipSpec.seconds = 2;
    QVERIFY(makePhoneClip(tall, clipSpec));
    clipSpec.rotate = 0;
    clipSpec.audio.clear();
    clipSpec.seconds = 1;
    QVERIFY(makePhoneClip(quiet, clipSpec));

    const QList<JoinClip> clips = readClips({wide, tall, quiet});
    QVERIFY(joinRefusal(clips, false).isEmpty());
    const JoinPlan plan = planJoin(clips, true, false);
    QCOMPARE(plan.way, JoinWay::Convert);
    // The reason names the first clip that differs from “wide.mp4”. The silent clip differs too,
    // but is told of in the note checked next.
    QVERIFY2(plan.why.contains(QStringLiteral("“tall.mov”")), qPrintable(plan.why));
    QVERIFY(joinNote(plan).contains(QStringLiteral("“quiet.mp4” has no sound")));
    const QString out = dir.filePath(QStringLiteral("joined.mp4"));
    QVERIFY(runFfmpegArgs(joinedArgs(convertArgs(wide, H264_AAC, out), plan)));

    const MediaInfo joined = probeMedia(out, QStringLiteral("ffprobe"));
    // Size and frame rate are those of the first clip, although the second is turned upright and
    // runs at 25 fps.
    QCOMPARE(joined.video->width, 320);
    QCOMPARE(joined.video->height, 180);
    QCOMPARE(joined.audio->sampleRate, 48000);
    QCOMPARE(joined.audio->channels, 2);
    QCOMPARE(joined.video->rFrameRate.value(), 30.0);
    AnnouncedOutput announced;
    // Just the heading, with no streams below it: the output is known, but no picture or sound is
    // announced, which leaves the length as the thing to check.
    announced.feed(QStringLiteral("Output #0, mp4, to 'x':"));
    // The clips last 1.5 + 2 + 1 = 4.5 s. The plan supplies the length to expect and how far the
    // file may be off.
    const QString problem = outputProblem(joined,
                                          announced,
                                          std::nullopt,
                                          JoinedLength{plan.length, plan.lengthSlack()});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // If the silent clip had been given no sound, the sound would end about a second before the
    // picture.
    QVERIFY(std::abs(joined.video->duration - joined.audio->duration) <= JOINED_STREAMS_SLACK);
}

void TestJoin::joinedOutputChecked_data()
{
    QTest::addColumn<double>("picture");
    QTest::addColumn<double>("sound");
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("problem");
    // All rows are measured against 30 s with 0.3 s of slack. Here the file is 0.05 s over and its
    // streams are 0.03 s apart, so both pass.
    QTest::newRow("as long as its clips") << 30.02 << 30.05 << 30.05 << QString();
    QTest::newRow("a clip short") << 20.0 << 20.0 << 20.0 << QStringLiteral("where the files");
    // The length of the file is exactly right. Only comparing the two streams shows that the sound
    // stops half a second early.
    QTest::newRow("sound cut short") << 30.0 << 29.5 << 30.0 << QStringLiteral("of sound under");
}

void TestJoin::joinedOutputChecked()
{
    QFETCH(double, picture);
    QFETCH(double, sound);
    QFETCH(double, length);
    QFETCH(QString, problem);
    MediaInfo written = videoInfo();
    written.duration = length;
    written.video->duration = picture;
    written.audio->duration = sound;
    // The announced output is left empty and no trim is given, so a problem can only come from the
    // expected length or from the two streams drifting apart.
    const QString found = outputProblem(written,
                                        AnnouncedOutput(),
                                        std::nullopt,
                                        JoinedLength{30.0, 0.3});
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

QTEST_GUILESS_MAIN(TestJoin)
#include "tst_join.moc"
