/*
 * Decides how several clips become one output, and rewrites an ffmpeg argument list made for one
 * clip to match. Each clip is compared with the first: when nothing a stream copy depends on
 * differs, the plan copies through the concat demuxer, else the clips are brought to one shape and
 * joined in a filter graph. planJoin settles the way, size and rate from the reports, and
 * joinedArgs and joinNote then read that plan. planJoin leaves listPath and workFolder empty, so a
 * copy needs its list written and listPath set before joinedArgs is called.
 */
#include "join.h"

#include "core/files/names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The sound every converted clip is made into.
constexpr int JOIN_SAMPLE_RATE = 48000;
// The rate a join takes when the first clip tells none it can use.
constexpr int FALLBACK_FRAME_RATE = 30;
constexpr double MOST_FRAMES_PER_SECOND = 120;
// A single argument may hold at most 128 KiB on Linux; a longer graph goes in a file.
constexpr qsizetype LONGEST_GRAPH_ARGUMENT = 100000;
// What the copied streams of a converted join become.
const QStringList PICTURE_ENCODE = {QStringLiteral("libx264"),
                                    QStringLiteral("-crf"),
                                    QStringLiteral("18"),
                                    QStringLiteral("-preset"),
                                    QStringLiteral("fast"),
                                    QStringLiteral("-pix_fmt"),
                                    QStringLiteral("yuv420p")};
const QStringList SOUND_ENCODE = {QStringLiteral("aac"),
                                  QStringLiteral("-b:a"),
                                  QStringLiteral("192k")};

// The remainder keeps its sign, so -90, 90 and 270 all come out as 90 after std::abs, and 0 and
// 180 as 0.
bool sideways(const VideoStream &video)
{
    return std::abs(video.rotation % 180) == 90;
}

QString sizeText(const VideoStream &video)
{
    return QStringLiteral("%1×%2").arg(video.width).arg(video.height);
}

// Four significant digits: 30000/1001 reads as 29.97 fps and 25/1 as 25 fps.
QString rateText(const Rate &rate)
{
    return rate.isValid() ? QString::number(rate.value(), 'g', 4) + QStringLiteral(" fps")
                          : QStringLiteral("an unknown rate");
}

QString channelsText(int channels)
{
    return channels == 1 ? QStringLiteral("1 channel")
                         : QStringLiteral("%1 channels").arg(channels);
}

QString orNone(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("none") : text;
}

// The first thing that a copy needs the same in which `clip` differs from `first`.
QString difference(const JoinClip &first, const JoinClip &clip)
{
    // The clip comes before the first one: “b.mp4” has a picture of 1280×720, “a.mp4” 1920×1080.
    // All five texts go in through one arg() call, so a %1 inside a file name is not filled in by
    // a later one.
    const auto differs = [&](const QString &what, const QString &mine, const QString &theirs) {
        return QStringLiteral("“%1” has %2 %3, “%4” %5")
            .arg(baseName(clip.path), what, mine, baseName(first.path), theirs);
    };
    const MediaInfo &a = first.info;
    const MediaInfo &b = clip.info;
    // `none` is the first clip's half of the sentence when `clip` is the one without the stream:
    // “b.mp4” has no sound and “a.mp4” some.
    const auto presence = [&](bool has, const QString &what, const QString &none) {
        return has ? QStringLiteral("“%1” has %2 and “%3” none")
                         .arg(baseName(clip.path), what, baseName(first.path))
                   : QStringLiteral("“%1” has no %2 and “%3” %4")
                         .arg(baseName(clip.path), what, baseName(first.path), none);
    };
    // Past this check both clips have a picture or neither has, so testing a.video alone is enough
    // before both are dereferenced. The sound below is handled the same way.
    if (bool(a.video) != bool(b.video))
        return presence(bool(b.video), QStringLiteral("picture"), QStringLiteral("one"));
    if (a.video) {
        const VideoStream &x = *a.video;
        const VideoStream &y = *b.video;
        if (x.codec != y.codec)
            return differs(QStringLiteral("its picture in"), y.codec, x.codec);
        if (x.profile != y.profile)
            return differs(QStringLiteral("the profile"), orNone(y.profile), orNone(x.profile));
        if (x.width != y.width || x.height != y.height)
            return differs(QStringLiteral("a picture of"), sizeText(y), sizeText(x));
        // Whole turns don't count: a rotation of 360 equals one of 0.
        if (x.rotation % 360 != y.rotation % 360)
            return differs(QStringLiteral("its picture turned"),
                           QStringLiteral("%1°").arg(y.rotation),
                           QStringLiteral("%1°").arg(x.rotation));
        if (x.pixelFormat != y.pixelFormat)
            return differs(QStringLiteral("the pixel format"),
                           orNone(y.pixelFormat),
                           orNone(x.pixelFormat));
        if (!(x.rFrameRate == y.rFrameRate))
            return differs(QStringLiteral("a frame rate of"),
                           rateText(y.rFrameRate),
                           rateText(x.rFrameRate));
        if (!(x.timeBase == y.timeBase))
            return differs(QStringLiteral("a time base of"), y.timeBase.text(), x.timeBase.text());
    }
    if (bool(a.audio) != bool(b.audio))
        return presence(bool(b.audio), QStringLiteral("sound"), QStringLiteral("some"));
    if (a.audio) {
        const AudioStream &x = *a.audio;
        const AudioStream &y = *b.audio;
        // Codec and profile are told as one text; trimmed() removes the blank left over when the
        // profile is empty.
        if (x.codec != y.codec || x.profile != y.profile)
            return differs(QStringLiteral("its sound in"),
                           (y.codec + u' ' + y.profile).trimmed(),
                           (x.codec + u' ' + x.profile).trimmed());
        if (x.sampleRate != y.sampleRate)
            return differs(QStringLiteral("sound at"),
                           QStringLiteral("%1 Hz").arg(y.sampleRate),
                           QStringLiteral("%1 Hz").arg(x.sampleRate));
        if (x.channels != y.channels)
            return differs(QStringLiteral("sound in"),
                           channelsText(y.channels),
                           channelsText(x.channels));
    }
    return {};
}

// A clip's picture's length, for the silence that stands for its missing sound.
double pictureLength(const MediaInfo &info)
{
    // A picture stream may come without a length of its own; the length of the whole file then
    // stands in for it.
    return info.video && info.video->duration > 0 ? info.video->duration : info.duration;
}

// Takes the first of the two reported rates that lies between 1 and 120. With 90000/1 and
// 30000/1001 it passes over the first and returns the second; when neither will do it returns
// 30/1.
Rate joinFrameRate(const VideoStream &video)
{
    for (const Rate &rate : {video.rFrameRate, video.avgFrameRate}) {
        if (rate.isValid() && rate.value() >= 1 && rate.value() <= MOST_FRAMES_PER_SECOND)
            return rate;
    }
    return Rate{FALLBACK_FRAME_RATE, 1};
}

// Takes `option` and its value out of `args`, wherever it stands; the last value, or empty.
QString takeOption(QStringList &args, const QString &option)
{
    QString value;
    // The bound leaves out an option name standing last, which has no value to take. After a
    // removal `at` stays where it is, because the following items have moved down into its place;
    // stepping on would miss an option repeated right behind.
    for (qsizetype at = 0; at + 1 < args.size();) {
        if (args.at(at) == option) {
            value = args.at(at + 1);
            args.remove(at, 2);
        } else {
            ++at;
        }
    }
    return value;
}

// The concat filter's graph: each clip made into the plan's shape, joined, then the list's own
// chains. Inputs are named by number, so no path ever stands in it.
QString joinGraph(const JoinPlan &plan,
                  bool picture,
                  bool sound,
                  const QString &pictureChain,
                  const QString &soundChain)
{
    QStringList parts;
    // The concat filter takes its inputs clip by clip, picture before sound, so the labels are
    // gathered in that order: [v0][a0][v1][a1] for two clips with both.
    QString segments;
    const QString size = QStringLiteral("%1:%2").arg(plan.width).arg(plan.height);
    for (qsizetype i = 0; i < plan.clips.size(); ++i) {
        const MediaInfo &info = plan.clips.at(i).info;
        if (picture) {
            // Fitted inside the first clip's frame, never stretched; upright already, as
            // ffmpeg turns a flagged picture before the graph.
            parts << QStringLiteral("[%1:v:0]scale=%2:force_original_aspect_ratio=decrease:"
                                    "force_divisible_by=2,pad=%2:(ow-iw)/2:(oh-ih)/2,setsar=1,"
                                    "fps=%3[v%1]")
                         .arg(i)
                         .arg(size, plan.frameRate.text());
            segments += QStringLiteral("[v%1]").arg(i);
        }
        if (sound) {
            if (info.audio)
                parts << QStringLiteral("[%1:a:0]aresample=%2,aformat=sample_rates=%2:"
                                        "channel_layouts=stereo[a%1]")
                             .arg(i)
                             .arg(JOIN_SAMPLE_RATE);
            else
                // Silence as long as the picture keeps the clips after it in step.
                parts << QStringLiteral("anullsrc=r=%1:cl=stereo:d=%2[a%3]")
                             .arg(JOIN_SAMPLE_RATE)
                             .arg(pictureLength(info), 0, 'f', 6)
                             .arg(i);
            segments += QStringLiteral("[a%1]").arg(i);
        }
    }
    QString concat = segments
                     + QStringLiteral("concat=n=%1:v=%2:a=%3")
                           .arg(plan.clips.size())
                           .arg(picture ? 1 : 0)
                           .arg(sound ? 1 : 0);
    // Without a chain to follow, the joined picture is labelled [v] at once; with one it is [jv],
    // which the chain below turns into [v]. The sound does the same with [ja] and [a], so
    // joinedArgs can map [v] and [a] in either case.
    if (picture)
        concat += !pictureChain.isEmpty() ? QStringLiteral("[jv]") : QStringLiteral("[v]");
    if (sound)
        concat += !soundChain.isEmpty() ? QStringLiteral("[ja]") : QStringLiteral("[a]");
    parts << concat;
    if (picture && !pictureChain.isEmpty())
        parts << QStringLiteral("[jv]") + pictureChain + QStringLiteral("[v]");
    if (sound && !soundChain.isEmpty())
        parts << QStringLiteral("[ja]") + soundChain + QStringLiteral("[a]");
    return parts.join(u';');
}

// Where the graph stands in the argument list: inline, or in a file of the plan's own.
QStringList graphArgs(const JoinPlan &plan, const QString &graph)
{
    // Without a work folder there is nowhere to put a file, so the graph stays inline however long
    // it is.
    if (graph.size() <= LONGEST_GRAPH_ARGUMENT || plan.workFolder.isEmpty())
        return {QStringLiteral("-filter_complex"), graph};
    // The file is named by the hash of its content: the same graph gives the same path and finds
    // its file already there, while a different graph gets a file of its own instead of
    // overwriting one that a job may be using.
    const QByteArray bytes = graph.toUtf8();
    const QString path
        = QDir(plan.workFolder)
              .filePath(QStringLiteral("graph-%1.txt")
                            .arg(QString::fromLatin1(
                                QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return {QStringLiteral("-filter_complex_script"), path};
}

} // namespace

// A missing or malformed tag parses to an invalid date, and the modification time then takes its
// place.
QDateTime recordedAt(const JoinClip &clip)
{
    const QDateTime tagged = QDateTime::fromString(clip.info.creationTime, Qt::ISODateWithMs);
    return tagged.isValid() ? tagged : clip.modified;
}

void sortForJoin(QList<JoinClip> &clips)
{
    // Each clip's date read once: thousands are sorted while the window waits.
    struct Key
    {
        QDateTime recorded;
        QString name;
        qsizetype index;
    };
    QList<Key> keys;
    keys.reserve(clips.size());
    for (qsizetype i = 0; i < clips.size(); ++i)
        keys.append({recordedAt(clips.at(i)), baseName(clips.at(i).path), i});
    // Dated clips come before undated ones, and two undated ones compare equal and go on to their
    // names. Names that differ only in case are settled by the full path, so the result depends on
    // the order given only when the same path stands in the list twice.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.recorded != b.recorded)
            return a.recorded.isValid() && (!b.recorded.isValid() || a.recorded < b.recorded);
        const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : clips.at(a.index).path < clips.at(b.index).path;
    });
    QList<JoinClip> sorted;
    sorted.reserve(clips.size());
    // The comparator reads paths out of `clips`, so no clip may be moved before the sort is over.
    // Each index occurs in one key, so no clip is moved from twice.
    for (const Key &key : std::as_const(keys))
        sorted.append(std::move(clips[key.index]));
    clips = std::move(sorted);
}

QSet<QString> earlierJoinOutputs(const QStringList &paths)
{
    static const QString JOINED = QStringLiteral("_joined");
    // The folder and the name without its last extension: /v/a.b.mp4 gives /v/a.b. Extensions
    // therefore play no part, and a_joined.mkv beside a.mp4 is found too.
    const auto stemPath = [](const QString &path) {
        const QFileInfo file(path);
        return QDir(file.path()).filePath(file.completeBaseName());
    };
    // All stems are gathered before any is looked up, so an output listed ahead of its source is
    // still recognised.
    QSet<QString> stems;
    for (const QString &path : paths)
        stems.insert(stemPath(path));
    QSet<QString> outputs;
    for (const QString &path : paths) {
        const QString stem = stemPath(path);
        // The name alone is not enough: a_joined.mp4 without a file called “a” in the same folder
        // among the paths stays an ordinary clip.
        if (stem.endsWith(JOINED) && stems.contains(stem.chopped(JOINED.size())))
            outputs.insert(path);
    }
    return outputs;
}

QString joinRefusal(const QList<JoinClip> &clips, bool soundOnly)
{
    if (clips.size() < 2)
        return QStringLiteral("Joining needs at least two files; with one, untick “Join into one "
                              "file” to convert it on its own.");
    // Clips that couldn't be read are not counted here; the loop below refuses them by name.
    const bool anyPicture = std::any_of(clips.begin(), clips.end(), [](const JoinClip &clip) {
        return clip.info.ok() && clip.info.video;
    });
    // The first clip with a problem decides the answer, and within a clip the order of the checks
    // does. Readability comes first because the later checks rely on what the report says.
    for (const JoinClip &clip : clips) {
        const MediaInfo &info = clip.info;
        if (!info.ok())
            return QStringLiteral("“%1” can't be read (%2).").arg(baseName(clip.path), info.error);
        // Written as a negation so that a length that is not a number is refused along with zero
        // and negative ones.
        if (!(info.duration > 0))
            return QStringLiteral("The length of “%1” can't be read.").arg(baseName(clip.path));
        if (soundOnly && !info.audio)
            return QStringLiteral("“%1” has no sound.").arg(baseName(clip.path));
        // One picture among the clips obliges every clip to have one; clips without any picture at
        // all can still be joined as sound.
        if (!soundOnly && anyPicture && !info.video)
            return QStringLiteral("“%1” has no picture, and the other files have one.")
                .arg(baseName(clip.path));
        if (!info.video && !info.audio)
            return QStringLiteral("“%1” has no picture and no sound.").arg(baseName(clip.path));
    }
    return {};
}

QString copyMismatch(const QList<JoinClip> &clips)
{
    // Comparing with the first clip is enough, since clips that all match it also match each
    // other. An empty list skips the loop, so first() is not reached.
    for (qsizetype i = 1; i < clips.size(); ++i) {
        if (const QString why = difference(clips.first(), clips.at(i)); !why.isEmpty())
            return why;
    }
    // A list entry takes one line, so a break inside a name would cut it in two. The first clip is
    // checked here as well, which the loop above doesn't do. The text returned completes
    // joinNote's sentence “a copy can't be made, as …”.
    for (const JoinClip &clip : clips) {
        if (clip.path.contains(u'\n') || clip.path.contains(u'\r'))
            return QStringLiteral("the name of “%1” holds a line break").arg(baseName(clip.path));
    }
    return {};
}

JoinPlan planJoin(const QList<JoinClip> &clips, bool copyAllowed, bool soundOnly)
{
    JoinPlan plan;
    plan.clips = clips;
    for (const JoinClip &clip : clips) {
        plan.length += clip.info.duration;
        plan.sound = plan.sound || clip.info.audio;
    }
    // Null for an empty list. Later uses of `first` stand behind plan.picture, which is false in
    // that case.
    const MediaInfo *first = clips.isEmpty() ? nullptr : &clips.first().info;
    plan.picture = !soundOnly && first && first->video;
    if (plan.picture) {
        const VideoStream &video = *first->video;
        // The size is that of the picture once turned upright, so a sideways clip swaps its sides:
        // 853×480 turned by 90° gives 480×852. The integer division drops an odd pixel, and the
        // lower bound keeps a side of 1 from becoming 0.
        const bool turned = sideways(video);
        // Even, as the encoders need.
        plan.width = std::max(2, (turned ? video.height : video.width) / 2 * 2);
        plan.height = std::max(2, (turned ? video.width : video.height) / 2 * 2);
        plan.frameRate = joinFrameRate(video);
    }
    // The plan converts unless a copy is both allowed and possible. When a copy was out of the
    // question from the start, `why` stays empty, and joinNote takes that to mean the output is
    // encoded anew in any case.
    if (copyAllowed && !soundOnly) {
        plan.why = copyMismatch(clips);
        if (plan.why.isEmpty())
            plan.way = JoinWay::Copy;
    }
    // An unknown setup counts as a different one, so ffmpeg's own conversion of the packets stays
    // on unless all the hashes are known and equal.
    plan.sameSetup = plan.picture
                     && std::all_of(clips.begin(), clips.end(), [&](const JoinClip &clip) {
                            return clip.info.video && !first->video->setupHash.isEmpty()
                                   && clip.info.video->setupHash == first->video->setupHash;
                        });
    return plan;
}

QByteArray concatList(const QList<JoinClip> &clips)
{
    QByteArray list = "ffconcat version 1.0\n";
    for (const JoinClip &clip : clips) {
        // Inside single quotes nothing is special but the quote itself, which ends the quoted
        // run, is given escaped, and opens a new one. The file: prefix keeps a name with a
        // colon from reading as a protocol.
        QString quoted = QStringLiteral("file:") + QDir::cleanPath(clip.path);
        // /v/it's.mp4 is written as 'file:/v/it'\''s.mp4'.
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        list += "file '" + quoted.toUtf8() + "'\n";
        // MP4, MOV and Matroska list every stream in their header: decoding each file's first
        // frames to learn them, as ffmpeg does by default, was most of a copy's work.
        const QString container = clip.info.container;
        // In the list an option line applies to the file line before it, so it has to be repeated
        // for each clip that it suits.
        if (container.contains(QLatin1String("mp4")) || container.contains(QLatin1String("mov"))
            || container.contains(QLatin1String("matroska")))
            list += "option probesize 32\n";
    }
    return list;
}

qint64 JoinPlan::sourceBytes() const
{
    qint64 bytes = 0;
    for (const JoinClip &clip : clips)
        bytes += clip.info.size;
    return bytes;
}

QStringList joinedArgs(const QStringList &args, const JoinPlan &plan)
{
    const qsizetype input = args.indexOf(QStringLiteral("-i"));
    // input + 2 is the first item behind the input's path. A list without an input or without
    // anything after it, and a plan without clips, are given back unchanged.
    if (input < 0 || input + 2 >= args.size() || plan.clips.isEmpty())
        return args;
    // -y -i a.mp4 -c copy out.mp4 is split into -y before and -c copy out.mp4 after; the -i and
    // its path are dropped and replaced by the plan's inputs.
    QStringList before = args.mid(0, input);
    QStringList after = args.mid(input + 2);
    // A measuring run repeats a short input; the joined whole is what is measured.
    takeOption(before, QStringLiteral("-stream_loop"));
    if (plan.way == JoinWay::Copy) {
        QStringList concat = {QStringLiteral("-f"), QStringLiteral("concat")};
        // Otherwise ffmpeg rewrites every H.264 packet to carry its clip's setup in case the
        // clips differ, a third of a copy's time.
        if (plan.sameSetup)
            concat << QStringLiteral("-auto_convert") << QStringLiteral("0");
        // The demuxer's options must precede the -i they belong to. By default the demuxer refuses
        // absolute paths and protocol prefixes, both of which concatList writes, hence -safe 0.
        return before + concat
               + QStringList{QStringLiteral("-safe"),
                             QStringLiteral("0"),
                             QStringLiteral("-i"),
                             plan.listPath}
               + after;
    }

    // ffmpeg refuses a simple filter on a stream that comes out of a complex graph, so both chains
    // leave the options and are built into the graph.
    const QString pictureChain = takeOption(after, QStringLiteral("-vf"));
    const QString soundChain = takeOption(after, QStringLiteral("-af"));
    // Maps that name streams of the single input would add those streams beside the joined ones;
    // [v] and [a] are mapped below instead.
    takeOption(after, QStringLiteral("-map"));
    // A stream that the output leaves out must stay out of the graph too, because ffmpeg fails on
    // a graph output that nothing uses.
    const bool picture = plan.picture && !after.contains(QStringLiteral("-vn"));
    const bool sound = plan.sound && !after.contains(QStringLiteral("-an"));
    // The graph's streams can't be copied: a copy asked for becomes an encode.
    QStringList options;
    for (qsizetype at = 0; at < after.size(); ++at) {
        const QString &option = after.at(at);
        // The last item is the output, so it is not looked at as a value: an output file named
        // “copy” changes nothing.
        const bool copy = at + 1 < after.size() - 1 && after.at(at + 1) == u"copy";
        if (copy && (option == u"-c" || option == u"-c:v" || option == u"-c:a")) {
            // -c copy is replaced by both encoders, -c:v copy by the picture's and -c:a copy by
            // the sound's. The step below then skips the word “copy” itself.
            if (option != u"-c:a")
                options << QStringLiteral("-c:v") << PICTURE_ENCODE;
            if (option != u"-c:v")
                options << QStringLiteral("-c:a") << SOUND_ENCODE;
            ++at;
        } else {
            options << option;
        }
    }
    // The inputs must follow the order of plan.clips, as the graph names them by that index.
    QStringList inputs;
    for (const JoinClip &clip : plan.clips)
        inputs << QStringLiteral("-i") << clip.path;
    // For a very long graph this call also writes the graph's file, so it touches the disk as well
    // as building arguments.
    QStringList maps = graphArgs(plan, joinGraph(plan, picture, sound, pictureChain, soundChain));
    if (picture)
        maps << QStringLiteral("-map") << QStringLiteral("[v]");
    if (sound)
        maps << QStringLiteral("-map") << QStringLiteral("[a]");
    return before + inputs + maps + options;
}

QString joinNote(const JoinPlan &plan)
{
    const qsizetype count = plan.clips.size();
    QStringList lines;
    if (plan.way == JoinWay::Copy) {
        lines << QStringLiteral("ℹ  Joining %1 files by copying their streams: they all share "
                                "their picture's and sound's format, size and rate, so nothing "
                                "is converted.")
                     .arg(count);
    } else {
        // Reads like “1920×1080 at 29.97 fps, 48 kHz stereo sound”, or just one half of that when
        // the plan lacks the other.
        QString shape;
        if (plan.picture)
            shape = QStringLiteral("%1×%2 at %3")
                        .arg(plan.width)
                        .arg(plan.height)
                        .arg(rateText(plan.frameRate));
        if (plan.sound)
            shape += (shape.isEmpty() ? QString() : QStringLiteral(", "))
                     + QStringLiteral("48 kHz stereo sound");
        // Shape and reason are filled in by one call because the reason may quote file names, and
        // a % in those must not be taken for a place to fill.
        lines << QStringLiteral("ℹ  Joining %1 files by converting them to one shape (%2)%3.")
                     .arg(count)
                     .arg(shape,
                          plan.why.isEmpty()
                              ? QStringLiteral(", as this output is encoded anew in any case")
                              : QStringLiteral(": a copy can't be made, as ") + plan.why);
        for (const JoinClip &clip : plan.clips) {
            if (plan.picture && plan.sound && !clip.info.audio)
                lines << QStringLiteral("ℹ  “%1” has no sound: it gets silence of its length, so "
                                        "the sound stays with the picture.")
                             .arg(baseName(clip.path));
        }
    }
    return lines.join(u'\n');
}
