// What video and audio outputs keep of their sources: the file's date, the creation date inside
// it, and its location unless the user drops it; HDR pictures made fit for ordinary screens;
// the sizes after each result. The real tabs and the real ffmpeg, checked with ffprobe.

#include "core/files/names.h"
#include "core/jobs/progress.h"
#include "core/media/video_args.h"
#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/ringtone_tab.h"
#include "ui/job_status.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QSlider>

static const QString CREATED = QStringLiteral("2019-07-04T10:20:30.000000Z");
static const QString PLACE = QStringLiteral("+48.8584+002.2945/");
// What an iPhone writes into its MOV files as Apple's keys: the date in local time, the camera
// and where it was.
static const QString APPLE = QStringLiteral("com.apple.quicktime.");
static const QString LOCAL_DATE = QStringLiteral("2025-06-14T15:03:00+0100");
static const QString APPLE_PLACE = QStringLiteral("+51.5074-000.1278/");
// A modification time long ago, with milliseconds, as a phone's copy keeps it.
static const QDateTime MODIFIED = QDateTime(QDate(2019, 7, 4), QTime(12, 0, 1, 250), Qt::UTC);

// A tag of the format or of any stream, whatever the case of its name (Matroska's are upper
// case); empty when there is none.
static QString tag(const QJsonObject &report, const QString &name)
{
    QList<QJsonObject> holders = {report.value(QStringLiteral("format")).toObject()};
    for (const QJsonValue &value : report.value(QStringLiteral("streams")).toArray())
        holders << value.toObject();
    for (const QJsonObject &holder : holders) {
        const QJsonObject tags = holder.value(QStringLiteral("tags")).toObject();
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        }
    }
    return {};
}

// The mean luma of a video's frames, 0–255 for 8-bit pictures.
static double meanLuma(const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner",
                   "-i",
                   path,
                   "-vf",
                   "signalstats,metadata=print:key=lavfi.signalstats.YAVG",
                   "-f",
                   "null",
                   "-"});
    process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAll());
    double sum = 0;
    int frames = 0;
    auto matches = QRegularExpression(QStringLiteral("YAVG=([0-9.]+)")).globalMatch(text);
    while (matches.hasNext()) {
        sum += matches.next().captured(1).toDouble();
        ++frames;
    }
    return frames > 0 ? sum / frames : -1;
}

enum class Route {
    Compress,
    ConvertMp4,
    ConvertMkvCopy,
    ConvertMovCopy,
    ConvertWebm,
    AudioM4a,
    AudioMp3,
    DavinciGeneral,
    DavinciLinux,
    Ringtone,
};
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(OutputKind)

// What one run left: the output's report, brightness and date, and the log.
struct Result
{
    QString output;
    QJsonObject report;
    double luma = -1; // of the picture, when there is one
    QDateTime modified;
    QString log;
    QByteArray bytes; // the output's
};

// The tab and the choices of a route; the output's name for a source named "clip".
template<typename T>
static void setUp(T &tab, Route route, bool removeLocation);

template<>
void setUp(CompressTab &tab, Route, bool removeLocation)
{
    tab.presetBox()->setCurrentText(QStringLiteral("ultrafast"));
    tab.audioBox()->setCurrentIndex(1);
    tab.removeLocationCheck()->setChecked(removeLocation);
}

template<>
void setUp(ConvertTab &tab, Route route, bool removeLocation)
{
    const QString format = route == Route::ConvertMp4       ? QStringLiteral("MP4  (H.264 + AAC)")
                           : route == Route::ConvertMkvCopy ? QStringLiteral("MKV  (copy streams)")
                           : route == Route::ConvertMovCopy ? QStringLiteral("MOV  (copy streams)")
                                                            : QStringLiteral("WebM (VP9 + Opus)");
    tab.videoFormatBox()->setCurrentText(format);
    QCOMPARE(tab.videoFormatBox()->currentText(), format);
    tab.removeLocationCheck()->setChecked(removeLocation);
}

template<>
void setUp(AudioTab &tab, Route route, bool)
{
    tab.formatBox()->setCurrentText(route == Route::AudioM4a
                                        ? QStringLiteral("M4A  (AAC in container)")
                                        : QStringLiteral("MP3  (192k)"));
}

template<>
void setUp(DavinciTab &tab, Route route, bool)
{
    tab.presetBox()->setCurrentIndex(
        route == Route::DavinciGeneral ? 1 : int(DavinciTab::PRESETS.size()) - 1);
}

// Copies the source into the tab's folder with an old modification time, runs `go` on the copy,
// then reads what `output` (in the same folder) holds.
template<typename T>
static Result runOnCopy(TabHarness<T> &t,
                        const QString &source,
                        const QString &output,
                        const std::function<bool(const QString &copy)> &go)
{
    Result result;
    const QString copy = t.path(QFileInfo(source).fileName());
    QFile file(copy);
    if (!QFile::copy(source, copy) || !file.open(QIODevice::ReadWrite)
        || !file.setFileTime(MODIFIED, QFileDevice::FileModificationTime))
        return result;
    file.close();
    if (!go(copy))
        return result;
    result.output = t.path(output);
    result.report = probe(result.output);
    if (!stream(result.report, QStringLiteral("video")).isEmpty())
        result.luma = meanLuma(result.output);
    result.modified = QFileInfo(result.output).lastModified().toUTC();
    result.log = t.log();
    if (QFile written(result.output); written.open(QIODevice::ReadOnly))
        result.bytes = written.readAll();
    return result;
}

template<typename T>
static Result runTab(const QString &source, const QString &output, Route route, bool removeLocation)
{
    TabHarness<T> t;
    setUp(*t.tab, route, removeLocation);
    return runOnCopy(t, source, output, [&](const QString &copy) {
        runSingle(*t.tab, copy, 120000);
        return true;
    });
}

static Result runRingtone(const QString &source)
{
    TabHarness<RingtoneTab> t;
    t.tab->nameEntry()->setText(QStringLiteral("tone"));
    t.tab->startEntry()->setText(QStringLiteral("0:00"));
    return runOnCopy(t, source, QStringLiteral("tone.m4r"), [&](const QString &copy) {
        t.tab->sourcePicker()->set(copy);
        click(t.tab->createButton());
        return QTest::qWaitFor(
            [&] {
                return t.tab->createButton()->isEnabled() && !t.tab->cancelButton()->isEnabled();
            },
            60000);
    });
}

// The output's ending for a source named by its stem.
static QString outputEnding(Route route)
{
    switch (route) {
    case Route::Compress:
        return QStringLiteral("_compressed.mp4");
    case Route::ConvertMp4:
        return QStringLiteral("_converted.mp4");
    case Route::ConvertMkvCopy:
        return QStringLiteral("_converted.mkv");
    case Route::ConvertMovCopy:
        return QStringLiteral("_converted.mov");
    case Route::ConvertWebm:
        return QStringLiteral("_converted.webm");
    case Route::AudioM4a:
        return QStringLiteral("_audio.m4a");
    case Route::AudioMp3:
        return QStringLiteral("_audio.mp3");
    case Route::DavinciGeneral:
        return QStringLiteral("_davinci.mp4");
    case Route::DavinciLinux:
        return QStringLiteral("_davinci.mov");
    case Route::Ringtone:
        break;
    }
    return {};
}

static Result run(Route route, const QString &source, bool removeLocation)
{
    const QString output = QFileInfo(source).completeBaseName() + outputEnding(route);
    switch (route) {
    case Route::Compress:
        return runTab<CompressTab>(source, output, route, removeLocation);
    case Route::ConvertMp4:
    case Route::ConvertMkvCopy:
    case Route::ConvertMovCopy:
    case Route::ConvertWebm:
        return runTab<ConvertTab>(source, output, route, removeLocation);
    case Route::AudioM4a:
    case Route::AudioMp3:
        return runTab<AudioTab>(source, output, route, false);
    case Route::DavinciGeneral:
    case Route::DavinciLinux:
        return runTab<DavinciTab>(source, output, route, false);
    case Route::Ringtone:
        return runRingtone(source);
    }
    return {};
}

class TestVideoMetadata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_clips.path()));
        // A phone clip: its creation date and where it was recorded inside it.
        QVERIFY(makeClip(clip(QStringLiteral("plain.mp4")), 2));
        QVERIFY(runFfmpeg({"-i",
                           clip(QStringLiteral("plain.mp4")),
                           "-c",
                           "copy",
                           "-metadata",
                           "creation_time=" + CREATED,
                           "-metadata",
                           "location=" + PLACE,
                           clip(QStringLiteral("clip.mp4"))}));

        // An iPhone's clip with Apple's keys, and an MP4 that carries the same keys.
        QVERIFY(runFfmpeg({"-i",
                           clip(QStringLiteral("plain.mp4")),
                           "-c",
                           "copy",
                           "-movflags",
                           "use_metadata_tags",
                           "-metadata",
                           "creation_time=" + CREATED,
                           "-metadata",
                           APPLE + "creationdate=" + LOCAL_DATE,
                           "-metadata",
                           APPLE + "make=Apple",
                           "-metadata",
                           APPLE + "model=iPhone 13",
                           "-metadata",
                           APPLE + "location.ISO6709=" + APPLE_PLACE,
                           clip(QStringLiteral("iphone.mov"))}));
        QVERIFY(runFfmpeg({"-i",
                           clip(QStringLiteral("iphone.mov")),
                           "-c",
                           "copy",
                           "-map_metadata",
                           "0",
                           "-movflags",
                           "use_metadata_tags",
                           clip(QStringLiteral("iphone.mp4"))}));

        // The same pictures as ordinary video and as phones' two kinds of HDR, 10-bit.
        const QString frames = QStringLiteral(
            "testsrc2=size=160x120:rate=25:duration=1,format=yuv420p,"
            "setparams=range=tv:color_primaries=bt709:color_trc=bt709:colorspace=bt709");
        QVERIFY(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           frames,
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-color_primaries",
                           "bt709",
                           "-color_trc",
                           "bt709",
                           "-colorspace",
                           "bt709",
                           clip(QStringLiteral("sdr.mp4"))}));
        for (const QString &transfer : {QStringLiteral("arib-std-b67"), QStringLiteral("smpte2084")})
            QVERIFY(makeHdrClip(clip(transfer + QStringLiteral(".mp4")), frames, transfer));
        m_sdrLuma = meanLuma(clip(QStringLiteral("sdr.mp4")));
        QVERIFY(m_sdrLuma > 50);
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    // Every output takes its source's modification time and keeps the creation date inside
    // it; the location goes only when the box says so.
    void datesAndPlaceKept_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("removeLocation");
        QTest::newRow("compress") << Route::Compress << false;
        QTest::newRow("compress, location removed") << Route::Compress << true;
        QTest::newRow("convert MP4, location removed") << Route::ConvertMp4 << true;
        QTest::newRow("convert MKV copy") << Route::ConvertMkvCopy << false;
        QTest::newRow("convert MKV copy, location removed") << Route::ConvertMkvCopy << true;
        QTest::newRow("convert MOV copy, location removed") << Route::ConvertMovCopy << true;
        QTest::newRow("audio M4A") << Route::AudioM4a << false;
        QTest::newRow("audio MP3") << Route::AudioMp3 << false;
        QTest::newRow("DaVinci general") << Route::DavinciGeneral << false;
        QTest::newRow("ringtone") << Route::Ringtone << false;
    }
    void datesAndPlaceKept()
    {
        QFETCH(Route, route);
        QFETCH(bool, removeLocation);
        const Result result = run(route, clip(QStringLiteral("clip.mp4")), removeLocation);
        QVERIFY2(!result.report.isEmpty(), qPrintable(result.log));
        QCOMPARE(result.modified, MODIFIED);
        QCOMPARE(tag(result.report, QStringLiteral("creation_time")), CREATED);
        QCOMPARE(tag(result.report, QStringLiteral("location")).isEmpty(), removeLocation);
        if (removeLocation)
            QVERIFY(tag(result.report, QStringLiteral("location-eng")).isEmpty());
    }

    // Apple's keys survive into every container that can hold them: the local date, make and
    // model always, the location unless the box drops it. The brand in the tags is the output's
    // own, not its source's; DaVinci's fast start still holds beside the kept tags.
    void appleKeysKept_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("removeLocation");
        QTest::newRow("compress MOV to MP4") << Route::Compress << "iphone.mov" << false;
        QTest::newRow("compress MOV to MP4, location removed")
            << Route::Compress << "iphone.mov" << true;
        QTest::newRow("convert MOV to MP4, location removed")
            << Route::ConvertMp4 << "iphone.mov" << true;
        QTest::newRow("convert MOV to MOV copy") << Route::ConvertMovCopy << "iphone.mov" << false;
        QTest::newRow("convert MOV to MOV copy, location removed")
            << Route::ConvertMovCopy << "iphone.mov" << true;
        QTest::newRow("convert MP4 to MKV copy") << Route::ConvertMkvCopy << "iphone.mp4" << false;
        QTest::newRow("convert MP4 to MKV copy, location removed")
            << Route::ConvertMkvCopy << "iphone.mp4" << true;
        QTest::newRow("DaVinci general, fast start")
            << Route::DavinciGeneral << "iphone.mov" << false;
    }
    void appleKeysKept()
    {
        QFETCH(Route, route);
        QFETCH(QString, source);
        QFETCH(bool, removeLocation);
        const Result result = run(route, clip(source), removeLocation);
        QVERIFY2(!result.report.isEmpty(), qPrintable(result.log));
        QCOMPARE(tag(result.report, QStringLiteral("creation_time")), CREATED);
        QCOMPARE(tag(result.report, APPLE + QStringLiteral("creationdate")), LOCAL_DATE);
        QCOMPARE(tag(result.report, APPLE + QStringLiteral("make")), QStringLiteral("Apple"));
        QCOMPARE(tag(result.report, APPLE + QStringLiteral("model")), QStringLiteral("iPhone 13"));
        QCOMPARE(tag(result.report, APPLE + QStringLiteral("location.ISO6709")),
                 removeLocation ? QString() : APPLE_PLACE);
        const QByteArray &bytes = result.bytes;
        if (bytes.mid(4, 4) == "ftyp")
            QCOMPARE(tag(result.report, QStringLiteral("major_brand")),
                     QString::fromLatin1(bytes.mid(8, 4)));
        if (route == Route::DavinciGeneral)
            QVERIFY(bytes.indexOf("moov") >= 0 && bytes.indexOf("moov") < bytes.indexOf("mdat"));
    }

    // The tags are kept by the options of QuickTime's writer only where it writes a video, in
    // one -movflags beside those a list has already; a sound keeps iTunes' tags and its cover.
    void sourceTagsOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<OutputKind>("kind");
        QTest::addColumn<QString>("movflags"); // empty: none

        const OutputKind video = OutputKind::Video;
        QTest::newRow("mp4") << QStringList() << "/o/a.mp4" << video << "+use_metadata_tags";
        QTest::newRow("MOV, upper case")
            << QStringList() << "/o/a.MOV" << video << "+use_metadata_tags";
        QTest::newRow("m4v") << QStringList() << "/o/a.m4v" << video << "+use_metadata_tags";
        QTest::newRow("fast start kept") << QStringList{"-movflags", "+faststart"} << "/o/a.mp4"
                                         << video << "+faststart+use_metadata_tags";
        QTest::newRow("QuickTime named by -f")
            << QStringList{"-f", "mov"} << "/o/a.bin" << video << "+use_metadata_tags";
        QTest::newRow("mkv") << QStringList() << "/o/a.mkv" << video << QString();
        QTest::newRow("webm") << QStringList() << "/o/a.webm" << video << QString();
        QTest::newRow("avi") << QStringList() << "/o/a.avi" << video << QString();
        QTest::newRow("nothing written")
            << QStringList{"-f", "null"} << "/dev/null" << video << QString();
        QTest::newRow("m4a sound") << QStringList() << "/o/a.m4a" << OutputKind::Sound << QString();
        QTest::newRow("mp4 sound, fast start") << QStringList{"-movflags", "+faststart"}
                                               << "/o/a.mp4" << OutputKind::Sound << "+faststart";
    }
    void sourceTagsOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(OutputKind, kind);
        QFETCH(QString, movflags);
        // An input's -f is not the output's.
        const QStringList args = QStringList{"-y", "-f", "mov", "-i", "/in/clip.mov", "-c", "copy"}
                                 + options + QStringList{output};
        const QStringList kept = withSourceTags(args, false, kind);
        QCOMPARE(kept.last(), output);
        QVERIFY(kept.join(u' ').contains(QStringLiteral("-map_metadata 0")));
        QCOMPARE(kept.count(QStringLiteral("-movflags")), movflags.isEmpty() ? 0 : 1);
        if (!movflags.isEmpty())
            QCOMPARE(kept.at(kept.indexOf(QStringLiteral("-movflags")) + 1), movflags);
    }

    // HDR sources come out as ordinary BT.709 pictures, about as bright as the same pictures
    // made without HDR, and the log says why; ordinary sources get no tone map.
    void hdrToneMapped_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pixFmt");
        QTest::newRow("compress HLG") << Route::Compress << "arib-std-b67"
                                      << "yuv420p";
        QTest::newRow("compress PQ") << Route::Compress << "smpte2084"
                                     << "yuv420p";
        QTest::newRow("convert WebM PQ") << Route::ConvertWebm << "smpte2084"
                                         << "yuv420p";
        QTest::newRow("DaVinci on Linux HLG, padded") << Route::DavinciLinux << "arib-std-b67"
                                                      << "yuv422p";
        QTest::newRow("compress SDR") << Route::Compress << "sdr"
                                      << "yuv420p";
    }
    void hdrToneMapped()
    {
        QFETCH(Route, route);
        QFETCH(QString, source);
        const Result result = run(route, clip(source + QStringLiteral(".mp4")), false);
        const QJsonObject video = stream(result.report, QStringLiteral("video"));
        QVERIFY2(!video.isEmpty(), qPrintable(result.log));
        QTEST(video.value(QStringLiteral("pix_fmt")).toString(), "pixFmt");
        QCOMPARE(video.value(QStringLiteral("color_transfer")).toString(), QStringLiteral("bt709"));
        QCOMPARE(video.value(QStringLiteral("color_primaries")).toString(), QStringLiteral("bt709"));
        const bool hdr = source != u"sdr";
        QCOMPARE(result.log.contains(QStringLiteral("ℹ  HDR video (")), hdr);
        if (route != Route::DavinciLinux) { // its black borders darken the picture
            QVERIFY2(std::abs(result.luma - m_sdrLuma) < 0.2 * m_sdrLuma,
                     qPrintable(QStringLiteral("%1 against %2").arg(result.luma).arg(m_sdrLuma)));
        }
    }

    // The tone map goes first in a list's own filter chain and ends in its pixel format; an
    // ordinary picture's list is left as it is.
    void toneMapJoinsTheChain()
    {
        VideoStream hlg;
        hlg.colourTransfer = QStringLiteral("arib-std-b67");
        const QStringList args
            = {"-i", "/a.mov", "-pix_fmt", "yuv422p", "-vf", "pad=1280:720", "/b.mov"};
        const QStringList mapped = toneMappedArgs(args, hlg);
        QCOMPARE(mapped.count(QStringLiteral("-vf")), 1);
        const QString chain = mapped.at(mapped.indexOf(QStringLiteral("-vf")) + 1);
        QVERIFY2(chain.startsWith(QStringLiteral("zscale=tin=arib-std-b67:"))
                     && chain.endsWith(QStringLiteral(",format=yuv422p,pad=1280:720")),
                 qPrintable(chain));
        QCOMPARE(mapped.last(), QStringLiteral("/b.mov"));

        VideoStream sdr;
        sdr.colourTransfer = QStringLiteral("bt709");
        QCOMPARE(toneMappedArgs(args, sdr), args);
        QCOMPARE(toneMappedArgs(args, VideoStream()), args);
    }

    // Each result is followed by the output's name and sizes; the outcome adds them up.
    void sizesAfterEachResult()
    {
        TabHarness<CompressTab> t;
        const QString folder = t.path(QStringLiteral("clips"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(clip(QStringLiteral("plain.mp4")), folder + QStringLiteral("/a.mp4")));
        QVERIFY(QFile::copy(clip(QStringLiteral("sdr.mp4")), folder + QStringLiteral("/b.mp4")));
        t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(folder);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);

        qint64 in = 0;
        qint64 out = 0;
        for (const QString &stem : {QStringLiteral("a"), QStringLiteral("b")}) {
            const QString source = folder + u'/' + stem + QStringLiteral(".mp4");
            const QString output = folder + u'/' + stem + QStringLiteral("_compressed.mp4");
            const qint64 inBytes = QFileInfo(source).size();
            const qint64 outBytes = QFileInfo(output).size();
            QVERIFY(outBytes > 0);
            in += inBytes;
            out += outBytes;
            const QString lines = QStringLiteral("\n✅  Done: %1\n").arg(baseName(source))
                                  + sizesLine(baseName(output), inBytes, outBytes) + u'\n';
            QVERIFY2(t.log().contains(lines), qPrintable(t.log()));
        }
        QCOMPARE(t.tab->jobStatus()->label()->text(), outcomeText(2, 0, 0, in, out));
        QVERIFY(t.tab->jobStatus()->label()->text().contains(QStringLiteral(" · ")));
    }

private:
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    QTemporaryDir m_clips;
    QByteArray m_oldHome;
    double m_sdrLuma = 0;
};

QTEST_MAIN(TestVideoMetadata)
#include "tst_video_metadata.moc"
