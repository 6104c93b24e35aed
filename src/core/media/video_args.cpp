// ffmpeg arguments several tabs share: dates, location, the HDR tone map.
#include "video_args.h"

#include "media_probe.h"

#include <QFileInfo>

// The tags that hold where a clip was recorded: QuickTime's ©xyz (which ffmpeg reads as
// "location", with a language-suffixed twin) and Apple's keys. Tag names match without regard
// to case, so Matroska's "LOCATION" goes too.
static const QStringList LOCATION_TAGS = {
    QStringLiteral("location"),
    QStringLiteral("location-eng"),
    QStringLiteral("com.apple.quicktime.location.ISO6709"),
    QStringLiteral("com.apple.quicktime.location.name"),
    QStringLiteral("com.apple.quicktime.location.body"),
    QStringLiteral("com.apple.quicktime.location.note"),
    QStringLiteral("com.apple.quicktime.location.role"),
    QStringLiteral("com.apple.quicktime.location.date"),
    QStringLiteral("com.apple.quicktime.location.accuracy.horizontal"),
};

// The container brands that ffmpeg reads as tags: they describe the source's file, and written
// as tags of a QuickTime output they would contradict its own.
static const QStringList BRAND_TAGS = {
    QStringLiteral("major_brand"),
    QStringLiteral("minor_version"),
    QStringLiteral("compatible_brands"),
};

// ffmpeg's writers of the QuickTime family, by name and by the suffixes they are chosen for.
static const QStringList QUICKTIME_FORMATS = {
    QStringLiteral("mov"),
    QStringLiteral("mp4"),
    QStringLiteral("ipod"),
    QStringLiteral("3gp"),
    QStringLiteral("3g2"),
    QStringLiteral("psp"),
    QStringLiteral("ismv"),
    QStringLiteral("f4v"),
};
static const QStringList QUICKTIME_SUFFIXES = {
    QStringLiteral("mov"),
    QStringLiteral("mp4"),
    QStringLiteral("m4v"),
    QStringLiteral("m4a"),
    QStringLiteral("m4b"),
    QStringLiteral("3gp"),
    QStringLiteral("3g2"),
    QStringLiteral("psp"),
    QStringLiteral("ismv"),
    QStringLiteral("isma"),
    QStringLiteral("f4v"),
};

static const QString MOVFLAGS = QStringLiteral("-movflags");
static const QString KEEP_TAGS_FLAG = QStringLiteral("use_metadata_tags");

// Where the output's own options begin: after the last input.
static qsizetype outputOptionsStart(const QStringList &args)
{
    const qsizetype input = args.lastIndexOf(QStringLiteral("-i"));
    return input >= 0 ? input + 2 : 0;
}

bool writesQuickTime(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    const qsizetype last = args.size() - 1;
    for (qsizetype at = last - 2; at >= outputOptionsStart(args); --at) {
        if (args.at(at) == u"-f")
            return QUICKTIME_FORMATS.contains(args.at(at + 1));
    }
    return QUICKTIME_SUFFIXES.contains(QFileInfo(args.last()).suffix().toLower());
}

QStringList withSourceTags(const QStringList &args, bool removeLocation, OutputKind kind)
{
    if (args.isEmpty())
        return args;
    QStringList out = args;
    const QString output = out.takeLast();
    const bool quickTimeKeys = kind == OutputKind::Video && writesQuickTime(args);
    out << QStringLiteral("-map_metadata") << QStringLiteral("0");
    // An empty value deletes the tag.
    const auto drop = [&out](const QStringList &tags) {
        for (const QString &tag : tags)
            out << QStringLiteral("-metadata") << tag + u'=';
    };
    if (removeLocation)
        drop(LOCATION_TAGS);
    if (quickTimeKeys) {
        drop(BRAND_TAGS);
        // One -movflags: a second would replace the first's flags.
        const qsizetype flags = out.lastIndexOf(MOVFLAGS);
        if (flags >= outputOptionsStart(out) && flags + 1 < out.size()) {
            if (!out.at(flags + 1).contains(KEEP_TAGS_FLAG))
                out[flags + 1] += u'+' + KEEP_TAGS_FLAG;
        } else {
            out << MOVFLAGS << u'+' + KEEP_TAGS_FLAG;
        }
    }
    return out << output;
}

HdrKind hdrKind(const VideoStream &video)
{
    if (video.colourTransfer == QLatin1String("arib-std-b67"))
        return HdrKind::Hlg;
    if (video.colourTransfer == QLatin1String("smpte2084"))
        return HdrKind::Pq;
    return HdrKind::None;
}

QString toneMapChain(const VideoStream &video, const QString &pixFmt)
{
    const HdrKind kind = hdrKind(video);
    if (kind == HdrKind::None)
        return {};
    // The source's own tags are named, not left to the frames: a decoder may hand them over
    // unset. Light is made linear at 100 nits for reference white, mapped into the BT.709
    // gamut, its highlights compressed (mobius keeps what SDR can show nearly as it is), then
    // coded for BT.709 in limited range.
    const QString transferIn = kind == HdrKind::Hlg ? QStringLiteral("arib-std-b67")
                                                    : QStringLiteral("smpte2084");
    return QStringLiteral("zscale=tin=%1:min=bt2020nc:pin=bt2020:t=linear:npl=100,"
                          "format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,"
                          "zscale=t=bt709:m=bt709:r=tv,format=%2")
        .arg(transferIn, pixFmt);
}

QStringList withPictureFilter(const QStringList &args, const QString &filter)
{
    QStringList out = args;
    const QString output = out.takeLast();
    const qsizetype filterAt = out.lastIndexOf(QStringLiteral("-vf"));
    if (filterAt >= 0 && filterAt + 1 < out.size())
        out[filterAt + 1] = filter + u',' + out.at(filterAt + 1);
    else
        out << QStringLiteral("-vf") << filter;
    return out << output;
}

QStringList toneMappedArgs(const QStringList &args, const VideoStream &video)
{
    if (hdrKind(video) == HdrKind::None || args.isEmpty())
        return args;
    const qsizetype pixFmtAt = args.lastIndexOf(QStringLiteral("-pix_fmt"));
    const QString pixFmt = pixFmtAt >= 0 && pixFmtAt + 1 < args.size() - 1
                               ? args.at(pixFmtAt + 1)
                               : QStringLiteral("yuv420p");
    const QString toneMap = toneMapChain(video, pixFmt);

    QStringList out = withPictureFilter(args, toneMap);
    const QString output = out.takeLast();
    out << QStringLiteral("-color_primaries") << QStringLiteral("bt709")
        << QStringLiteral("-color_trc") << QStringLiteral("bt709") << QStringLiteral("-colorspace")
        << QStringLiteral("bt709") << output;
    return out;
}

QString toneMapNote(HdrKind kind)
{
    if (kind == HdrKind::None)
        return {};
    return QStringLiteral("ℹ  HDR video (%1): its colours are converted for ordinary screens, so "
                          "it doesn't look grey and washed out.")
        .arg(kind == HdrKind::Hlg ? QStringLiteral("HLG") : QStringLiteral("PQ"));
}
