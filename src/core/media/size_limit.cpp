// The size limit: its bitrate plan and the job that meets it.
#include "size_limit.h"

#include "core/files/temp_journal.h"
#include "ffmpeg_job.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// The smallest AAC bitrate a budget sets aside: speech stays clear, music gets thin.
constexpr qint64 MIN_AAC_BITRATE = 48000;
constexpr qint64 MAX_AAC_BITRATE = 128000;
constexpr qint64 AAC_STEP = 16000;

QString kbitText(qint64 bitsPerSecond)
{
    return QLocale(QLocale::English).toString(qint64(std::llround(bitsPerSecond / 1000.0)))
           + QStringLiteral(" kbit/s");
}

} // namespace

QString mbText(qint64 bytes, int decimals, bool roundUp)
{
    const double scale = std::pow(10.0, decimals);
    const double scaled = double(bytes) / double(BYTES_PER_MB) * scale;
    // A hair's breadth of floating point must not tip an exact size to the next step.
    const double steps = roundUp ? std::ceil(scaled - 1e-6) : std::floor(scaled + 1e-6);
    QString text = QString::number(steps / scale, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text + QStringLiteral(" MB");
}

std::optional<qint64> SizeLimit::bytes() const
{
    switch (choice) {
    case SizeLimitChoice::None:
        return std::nullopt;
    case SizeLimitChoice::Chat:
        return 16 * BYTES_PER_MB;
    case SizeLimitChoice::Email:
        // A mail's attachments travel in base64, a third larger than the file, with headers
        // besides: a 25 MB mail carries a file of about 18 MB.
        return 18 * BYTES_PER_MB;
    case SizeLimitChoice::Mb100:
        return 100 * BYTES_PER_MB;
    case SizeLimitChoice::Custom:
        if (!(customMb > 0) || !std::isfinite(customMb))
            return std::nullopt;
        return qint64(std::llround(customMb * BYTES_PER_MB));
    }
    return std::nullopt;
}

double usableBytes(qint64 limit, double duration)
{
    return double(limit) * (1.0 - SIZE_SAFETY) - double(MP4_FIXED_BYTES)
           - double(MP4_BYTES_PER_SECOND) * duration;
}

qint64 aacBitrateFor(double totalBitrate)
{
    const qint64 quarter = qint64(std::max(0.0, totalBitrate / 4));
    return std::clamp(quarter / AAC_STEP * AAC_STEP, MIN_AAC_BITRATE, MAX_AAC_BITRATE);
}

std::optional<SizePlan> planSize(const SizeRequest &request)
{
    if (!(request.duration > 0) || !std::isfinite(request.duration) || request.limit <= 0)
        return std::nullopt;
    const double total = (usableBytes(request.limit, request.duration) - double(request.copiedBytes))
                         * 8 / request.duration;
    SizePlan plan;
    plan.limit = request.limit;
    plan.duration = request.duration;
    plan.sound = request.sound;
    plan.copiedBytes = request.copiedBytes;
    switch (request.sound) {
    case SoundPlan::None:
        break;
    case SoundPlan::Aac:
        plan.audioBitrate = aacBitrateFor(total);
        break;
    case SoundPlan::Copy:
        plan.audioBitrate = request.copiedAudioBitrate;
        break;
    }
    const double video = total - double(plan.audioBitrate);
    if (!request.hasVideo)
        return video >= 0 ? std::optional(plan) : std::nullopt;
    if (video < double(VIDEO_FLOOR_BITRATE))
        return std::nullopt;
    plan.videoBitrate = qint64(video);
    return plan;
}

qint64 smallestLimit(const SizeRequest &request)
{
    if (!(request.duration > 0) || !std::isfinite(request.duration))
        return 0;
    qint64 audio = 0;
    if (request.sound == SoundPlan::Aac)
        audio = MIN_AAC_BITRATE;
    else if (request.sound == SoundPlan::Copy)
        audio = request.copiedAudioBitrate;
    const double bitrate = double(audio) + (request.hasVideo ? double(VIDEO_FLOOR_BITRATE) : 0.0);
    const double bytes = (bitrate * request.duration / 8 + double(MP4_FIXED_BYTES)
                          + double(MP4_BYTES_PER_SECOND) * request.duration
                          + double(request.copiedBytes))
                         / (1.0 - SIZE_SAFETY);
    const auto stepFor = [](double size) {
        return size < 10.0 * BYTES_PER_MB ? BYTES_PER_MB / 10 : BYTES_PER_MB;
    };
    qint64 limit = qint64(std::ceil(bytes / double(stepFor(bytes)))) * stepFor(bytes);
    // Rounding can't make it too small, but the plan has the last word.
    SizeRequest check = request;
    for (check.limit = limit; !planSize(check); check.limit += stepFor(double(check.limit))) {
    }
    return check.limit;
}

qint64 retryVideoBitrate(const SizePlan &plan, qint64 bitrate, qint64 written)
{
    // The picture's share of what was written, taking the sound and the layout as planned;
    // that share is cut by the excess over a target further below the limit.
    const double other = double(plan.audioBitrate) * plan.duration / 8 + double(MP4_FIXED_BYTES)
                         + double(MP4_BYTES_PER_SECOND) * plan.duration + double(plan.copiedBytes);
    const double video = double(written) - other;
    const double excess = double(written) - double(plan.limit) * (1.0 - RETRY_SAFETY);
    if (video <= excess || video <= 0)
        return 0;
    return qint64(double(bitrate) * (video - excess) / video);
}

std::optional<qint64> ffmpegWrittenBytes(const QString &line)
{
    // Only the lines written while the encode runs: the last one ("Lsize=") counts the index
    // too, and the run has ended by then anyway. ffmpeg's kB are 1024 bytes; newer ones say KiB.
    static const QRegularExpression PROGRESS(
        QStringLiteral(R"(^\s*(?:frame=.*\s)?size=\s*(\d+)(?:kB|KiB)(?:\s|$))"));
    const QRegularExpressionMatch match = PROGRESS.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong() * 1024;
}

// ---- SizeLimitJob --------------------------------------------------------------------------

namespace {

// The quick statistics pass costs about a third of an encode; with the second pass after it,
// a quarter of what is left.
constexpr double STATISTICS_SHARE = 0.25;

} // namespace

SizeLimitJob::SizeLimitJob(const QString &ffmpegPath,
                           const QString &ffprobePath,
                           const QString &output,
                           const SizePlan &plan,
                           ArgsFor argsFor,
                           QObject *parent)
    : Job(parent)
    , m_ffmpegPath(ffmpegPath)
    , m_ffprobePath(ffprobePath)
    , m_output(output)
    , m_plan(plan)
    , m_argsFor(std::move(argsFor))
{}

SizeLimitJob::~SizeLimitJob()
{
    // The child goes (killed and waited for) before the folder it writes its statistics in.
    delete m_current;
}

QString SizeLimitJob::passLog() const
{
    return m_passDir ? m_passDir->filePath(QStringLiteral("x264")) : QString();
}

void SizeLimitJob::start()
{
    m_clock.start();
    if (!m_cancelled) {
        // A folder of its own: two jobs at once never read each other's statistics. Noted, so
        // that one a kill leaves behind goes at the next start.
        m_passDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + PASS_FOLDER_PREFIX
                                                    + QStringLiteral("XXXXXX"));
        if (m_passDir->isValid()) {
            noteTempFolder(m_passDir->path());
            // Most likely the file is then finished, unless a second pass follows: half the bar.
            run(EncodePass::Step::First, 0, 0.5);
            return;
        }
        emit logLine(QStringLiteral("[ERROR] Could not make a temporary folder in %1: %2")
                         .arg(QDir::tempPath(), m_passDir->errorString()));
    }
    // A job never ends inside start().
    QMetaObject::invokeMethod(
        this, [this] { finish(false); }, Qt::QueuedConnection);
}

void SizeLimitJob::cancel()
{
    m_cancelled = true;
    // Its end comes back through onRunEnded; the job ends there, as stopped.
    if (m_current)
        m_current->cancel();
}

void SizeLimitJob::run(EncodePass::Step step, qint64 videoBitrate, double share)
{
    // The run before ended where its progress last stood: all of its share when it finished.
    m_base += m_span * m_runDone;
    m_span = share * (1.0 - m_base);
    m_runDone = 0;
    m_pass = {step, passLog(), videoBitrate};
    const bool writes = step != EncodePass::Step::Statistics;
    m_current = new FfmpegJob(m_ffmpegPath, m_argsFor(m_pass), m_runProgress, this);
    if (writes) {
        m_current->checkOutput(m_ffprobePath, m_output);
        m_current->expectJoined(m_joined);
    }
    connect(m_current, &Job::logLine, this, &SizeLimitJob::onLine);
    connect(m_current, &Job::progressed, this, [this] {
        if (m_current)
            m_runDone = m_current->fraction().value_or(m_runDone);
        if (const std::optional<double> done = fraction())
            m_eta.add(*done, m_clock.elapsed() / 1000.0);
        emit progressed();
    });
    connect(m_current, &Job::finished, this, &SizeLimitJob::onRunEnded);
    m_runClock.start();
    m_current->start();
}

void SizeLimitJob::onLine(const QString &line)
{
    emit logLine(line);
    if (m_pass.step != EncodePass::Step::First || m_overLimit || m_cancelled
        || m_plan.videoBitrate <= 0)
        return;
    // Past the limit already, the encode at the chosen quality can't be kept: the rest of it
    // would be time lost.
    const std::optional<qint64> written = ffmpegWrittenBytes(line);
    if (!written || *written <= m_plan.limit)
        return;
    m_overLimit = true;
    emit logLine(QStringLiteral("ℹ  At the chosen quality it is over the %1 limit %2 % of the way "
                                "through: it is encoded in two passes instead, the picture at %3.")
                     .arg(mbText(m_plan.limit, 2))
                     .arg(int(std::floor(m_runDone * 100)))
                     .arg(kbitText(m_plan.videoBitrate)));
    m_current->cancel();
}

void SizeLimitJob::onRunEnded(bool ok)
{
    m_current->deleteLater();
    m_current = nullptr;
    if (m_cancelled) {
        finish(false);
        return;
    }
    if (m_overLimit && m_pass.step == EncodePass::Step::First) {
        // Stopped on purpose; its statistics are cut short, so a quick pass gathers them all.
        run(EncodePass::Step::Statistics, 0, STATISTICS_SHARE);
        return;
    }
    if (!ok) {
        finish(false);
        return;
    }
    m_runDone = 1;
    if (m_pass.step == EncodePass::Step::Statistics)
        run(EncodePass::Step::Second, m_plan.videoBitrate, 1);
    else
        afterOutput();
}

void SizeLimitJob::afterOutput()
{
    const qint64 written = QFileInfo(m_output).size();
    const QString limit = mbText(m_plan.limit, 2);
    const bool first = m_pass.step == EncodePass::Step::First;
    const QString what = first ? QStringLiteral("At the chosen quality it")
                               : QStringLiteral("The second pass");
    // Rounded away from the limit, so a file a little over it never reads as the limit itself.
    if (written <= m_plan.limit) {
        emit logLine(QStringLiteral("ℹ  %1 comes to %2, within the %3 limit.")
                         .arg(what, mbText(written, 2), limit));
        finish(true);
        return;
    }
    const QString size = mbText(written, 2, true);
    if (first && m_plan.videoBitrate > 0) {
        emit logLine(QStringLiteral("ℹ  %1 comes to %2, over the %3 limit: a second pass aims the "
                                    "picture at %4.")
                         .arg(what, size, limit, kbitText(m_plan.videoBitrate)));
        run(EncodePass::Step::Second, m_plan.videoBitrate, 1);
        return;
    }
    if (first) {
        emit logLine(
            QStringLiteral("⚠  Not kept: it comes to %1, over the %2 limit, and it holds no "
                           "picture that could be made smaller.")
                .arg(size, limit));
        finish(false);
        return;
    }
    const qint64 lower = m_retried ? 0 : retryVideoBitrate(m_plan, m_pass.videoBitrate, written);
    if (lower > 0) {
        m_retried = true;
        emit logLine(QStringLiteral("ℹ  %1 comes to %2, over the %3 limit: once more at %4.")
                         .arg(what, size, limit, kbitText(lower)));
        run(EncodePass::Step::Second, lower, 1);
        return;
    }
    emit logLine(QStringLiteral("⚠  Not kept: at %1 it still comes to %2, over the %3 limit. A "
                                "larger size limit would fit it.")
                     .arg(kbitText(m_pass.videoBitrate), size, limit));
    finish(false);
}

void SizeLimitJob::finish(bool ok)
{
    if (std::exchange(m_ended, true))
        return;
    // The statistics go at once; the job itself may live on until the runner deletes it.
    m_passDir.reset();
    emit finished(ok);
}

std::optional<double> SizeLimitJob::fraction() const
{
    // Each run takes its share of what is left; a retry can't be placed on that scale, so it
    // tells only its own time left.
    if (!m_current || m_retried)
        return std::nullopt;
    const std::optional<double> done = m_current->fraction();
    if (!done)
        return std::nullopt;
    return m_base + m_span * *done;
}

std::optional<double> SizeLimitJob::remaining(double elapsed) const
{
    if (m_current && m_retried)
        return m_current->remaining(m_runClock.elapsed() / 1000.0);
    return m_eta.remaining(elapsed);
}
