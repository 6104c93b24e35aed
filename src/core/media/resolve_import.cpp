// What the free DaVinci Resolve on Linux makes of a file.
#include "resolve_import.h"

#include <cmath>

static bool isOneOf(const QString &codec, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (codec == QLatin1String(name))
            return true;
    }
    return false;
}

ImportReport resolveLinuxImport(const MediaInfo &info)
{
    ImportReport report;
    const auto add = [&report](ImportProblem problem, ImportVerdict verdict) {
        report.problems << problem;
        report.verdict = std::max(report.verdict, verdict);
    };
    if (!info.ok()) {
        add(ImportProblem::Unreadable, ImportVerdict::WontImport);
        return report;
    }
    if (info.video) {
        const VideoStream &video = *info.video;
        if (video.codec == QLatin1String("h264"))
            add(ImportProblem::H264Video, ImportVerdict::WontImport);
        else if (video.codec == QLatin1String("hevc"))
            add(ImportProblem::H265Video, ImportVerdict::WontImport);
        else if (!isOneOf(video.codec, {"dnxhd", "prores", "cfhd", "rawvideo", "v210"}))
            add(ImportProblem::UnknownVideo, ImportVerdict::MayNotImport);
        if (isVariableFrameRate(video, info.duration))
            add(ImportProblem::VariableFrameRate, ImportVerdict::ImportsBadly);
        if (video.rotation % 360 != 0)
            add(ImportProblem::RotationFlag, ImportVerdict::ImportsBadly);
    }
    if (info.audio) {
        if (info.audio->codec == QLatin1String("aac"))
            add(ImportProblem::AacSound, ImportVerdict::WontImport);
        else if (!info.audio->codec.startsWith(QLatin1String("pcm_")))
            add(ImportProblem::UnknownSound, ImportVerdict::MayNotImport);
    }
    return report;
}

// The base rate in frames: a camcorder's interlaced clip may give its field rate, twice its
// frame rate, as the base rate.
static Rate frameBaseRate(const VideoStream &video)
{
    Rate rate = video.rFrameRate;
    if (video.interlaced && rate.isValid() && video.avgFrameRate.isValid()
        && std::abs(rate.value() / video.avgFrameRate.value() - 2.0) < 0.01)
        rate.den *= 2;
    return rate;
}

bool isVariableFrameRate(const VideoStream &video, double duration)
{
    if (!video.rFrameRate.isValid() || !video.avgFrameRate.isValid())
        return false;
    const double base = frameBaseRate(video).value();
    const double apart = std::abs(video.avgFrameRate.value() - base);
    return apart > 0.01 * base && apart * duration > 2.0;
}

Rate nominalFrameRate(const VideoStream &video)
{
    static const Rate STANDARD_RATES[] = {{24000, 1001},
                                          {24, 1},
                                          {25, 1},
                                          {30000, 1001},
                                          {30, 1},
                                          {48, 1},
                                          {50, 1},
                                          {60000, 1001},
                                          {60, 1},
                                          {100, 1},
                                          {120000, 1001},
                                          {120, 1}};
    const Rate base = frameBaseRate(video);
    Rate rate = base;
    // A base rate above any camera's means timestamps at odd moments, not a fast camera; the
    // average then says more.
    if (!rate.isValid() || (rate.value() > 240 && video.avgFrameRate.isValid()))
        rate = video.avgFrameRate;
    if (!rate.isValid())
        return {};
    const double tolerance = rate == base ? 0.002 : 0.05;
    const Rate *nearest = nullptr;
    for (const Rate &candidate : STANDARD_RATES) {
        const double off = std::abs(rate.value() / candidate.value() - 1.0);
        if (off <= tolerance && (!nearest || off < std::abs(rate.value() / nearest->value() - 1.0)))
            nearest = &candidate;
    }
    if (nearest)
        return *nearest;
    if (rate == base)
        return rate;
    return {std::max<qint64>(1, std::llround(rate.value())), 1};
}

QSize uprightSize(const VideoStream &video)
{
    const bool sideways = std::abs(video.rotation % 180) == 90;
    return sideways ? QSize(video.height, video.width) : QSize(video.width, video.height);
}

qint64 dnxhrHqBytes(const MediaInfo &info, Rate rate)
{
    qint64 bytes = pcmWavBytes(info, 48000);
    if (!info.video || !rate.isValid())
        return bytes;
    // DNxHR spends a fixed share per 16×16 block, in whole 4 KiB pages per frame; the share is
    // the HQ profile's as the encoder writes it.
    const QSize size = uprightSize(*info.video);
    const int width = std::max(size.width(), DNXHR_MIN_WIDTH);
    const int height = std::max(size.height(), DNXHR_MIN_HEIGHT);
    const qint64 blocks = qint64((width + 15) / 16) * ((height + 15) / 16);
    const qint64 pages = std::llround(double(blocks) * 899.0 / 8.0 / 4096.0);
    const qint64 frameBytes = std::max<qint64>(8192, pages * 4096);
    const qint64 frames = std::llround(std::ceil(info.duration * rate.value()));
    // The container's tables take a few bytes a frame; the sound may run a little past the
    // picture.
    return qint64(double(bytes + frames * (frameBytes + 32)) * 1.01) + 65536;
}
