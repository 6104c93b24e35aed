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

double lengthThatFits(qint64 limit, qint64 videoBitrate, qint64 audioBitrate)
{
    const double usable = double(limit) * (1.0 - SIZE_SAFETY) - double(MP4_FIXED_BYTES);
    const double perSecond = double(videoBitrate + audioBitrate) / 8 + double(MP4_BYTES_PER_SECOND);
    return std::max(0.0, usable / perSecond);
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

// ---- SizeLimitProgress ---------------------------------------------------------------------

void SizeLimitProgress::runStarted(EncodePass::Step step, double at)
{
    m_step = step;
    if (step == EncodePass::Step::Second)
        ++m_seconds;
    m_runStart = at;
    m_runDone = 0;
    m_runPace.reset();
    m_runLeft.reset();
    m_runHadLeft = false;
    m_paceChanging = false;
}

void SizeLimitProgress::written(qint64 bytes)
{
    m_lastWritten = bytes;
}

void SizeLimitProgress::runProgressed(double done,
                                      std::optional<double> pace,
                                      std::optional<double> left,
                                      double at)
{
    if (!std::isfinite(done) || !std::isfinite(at))
        return;
    m_runDone = std::clamp(done, 0.0, 1.0);
    m_runPace = pace && *pace > 0 ? pace : std::nullopt;
    m_runLeft = left;
    // Its pace has changed: told again once the new one has settled, as a run's own is.
    m_paceChanging = m_runHadLeft && !left;
    m_runHadLeft = m_runHadLeft || left;
    if (m_runPace) {
        const double whole = 1.0 / *m_runPace;
        switch (m_step) {
        case EncodePass::Step::Crf:
        case EncodePass::Step::First:
            m_encodeTime = whole;
            break;
        case EncodePass::Step::Statistics:
            m_statisticsTime = whole;
            break;
        case EncodePass::Step::Second:
            m_secondTime = whole;
            break;
        }
    }
    if (m_step == EncodePass::Step::First && m_lastWritten > 0) {
        m_writes.append({m_runDone, double(m_lastWritten)});
        // The first bytes come only once the encoder's look-ahead is full: what it writes
        // from there on tells its bitrate.
        const QPair<double, double> &last = m_writes.last();
        const auto from = std::find_if(m_writes.cbegin(), m_writes.cend(), [&](const auto &w) {
            return w.first >= last.first / 2;
        });
        if (from != m_writes.cend() && last.first - from->first >= 0.01)
            m_firstBytes = last.second
                           + (last.second - from->second) / (last.first - from->first)
                                 * (1 - last.first);
    }

    const Outlook view = outlook();
    if (m_seconds > 1) {
        m_fraction.reset();
    } else if (view.done + view.left > 0) {
        // Never back: a later run found slower than expected holds the bar until it catches up.
        const double share = std::min(0.99, view.done / (view.done + view.left));
        m_fraction = std::max(m_fraction.value_or(0), share);
    }
    if (!view.inSeconds || m_paceChanging)
        return;
    // The last run tells its own time left, smoothed already.
    if (!m_smoothed || (m_step == EncodePass::Step::Second && left)) {
        m_smoothed = view.left;
    } else {
        // Blend the new estimate into the countdown of the old: one reading moves it little.
        const double predicted = std::max(0.0, *m_smoothed - (at - m_smoothedAt));
        m_smoothed = predicted + BLEND * (view.left - predicted);
    }
    m_smoothedAt = at;
}

void SizeLimitProgress::runEnded(double at)
{
    // A run too short for its pace to settle is timed whole.
    const double took = at - m_runStart;
    if (m_step == EncodePass::Step::Statistics && m_statisticsTime)
        m_overhead = std::max(0.0, took - *m_statisticsTime);
    if (m_step == EncodePass::Step::First && !m_encodeTime && m_runDone > 0)
        m_encodeTime = took / m_runDone;
    else if (m_step == EncodePass::Step::Second && !m_runPace)
        m_secondTime = took;
}

std::optional<double> SizeLimitProgress::remaining(double at) const
{
    if (!m_smoothed || m_paceChanging)
        return std::nullopt;
    return std::max(0.0, *m_smoothed - std::max(0.0, at - m_smoothedAt));
}

std::optional<double> SizeLimitProgress::firstStop() const
{
    // Without a picture there is nothing a second pass could make smaller.
    if (m_plan.videoBitrate <= 0)
        return std::nullopt;
    // Until it has written enough to tell, the encode is taken to need the passes after it.
    if (!m_firstBytes || m_writes.isEmpty())
        return 1.0;
    if (*m_firstBytes <= double(m_plan.limit))
        return std::nullopt;
    const QPair<double, double> &last = m_writes.last();
    const double perShare = (*m_firstBytes - last.second) / std::max(1e-6, 1 - last.first);
    if (!(perShare > 0))
        return 1.0;
    return std::clamp(last.first + (double(m_plan.limit) - last.second) / perShare, m_runDone, 1.0);
}

double SizeLimitProgress::statisticsTime(double encode) const
{
    return m_statisticsTime.value_or(STATISTICS_TIME * encode);
}

double SizeLimitProgress::secondTime(double encode) const
{
    if (m_secondTime)
        return *m_secondTime;
    const double planned = double(m_plan.videoBitrate + m_plan.audioBitrate) * m_plan.duration / 8
                           + double(m_plan.copiedBytes);
    const double bitrateShare = m_firstBytes && *m_firstBytes > 0
                                    ? std::min(1.0, planned / *m_firstBytes)
                                    : 1.0;
    return encode * (FIXED_TIME + (1 - FIXED_TIME) * bitrateShare);
}

SizeLimitProgress::Outlook SizeLimitProgress::outlook() const
{
    Outlook view;
    view.inSeconds = m_encodeTime.has_value();
    // Before the encode's pace is known all times are in its own; nothing else is done yet.
    const double encode = m_encodeTime.value_or(1.0);
    // Nor is the time left told before the encode's bitrate tells whether the passes follow.
    if (view.inSeconds && m_step == EncodePass::Step::First && m_plan.videoBitrate > 0
        && !m_firstBytes)
        view.inSeconds = false;
    const double overhead = view.inSeconds ? m_overhead.value_or(RUN_OVERHEAD_S) : 0;
    const double check = view.inSeconds ? CHECK_S : 0;
    const double done = m_runDone;
    switch (m_step) {
    case EncodePass::Step::Crf:
    case EncodePass::Step::First: {
        view.done = done * encode;
        if (const std::optional<double> stop = firstStop())
            view.left = std::max(0.0, *stop - done) * encode + 2 * overhead + statisticsTime(encode)
                        + secondTime(encode) + check;
        else
            view.left = (view.inSeconds && m_runLeft ? *m_runLeft : (1 - done) * encode) + check;
        break;
    }
    case EncodePass::Step::Statistics: {
        const double whole = statisticsTime(encode);
        view.done = m_runStart + done * whole;
        view.left = (m_runLeft ? *m_runLeft : (1 - done) * whole) + overhead + secondTime(encode)
                    + check;
        break;
    }
    case EncodePass::Step::Second: {
        const double whole = secondTime(encode);
        view.done = m_runStart + done * whole;
        view.left = (m_runLeft ? *m_runLeft : (1 - done) * whole) + check;
        break;
    }
    }
    return view;
}

// ---- SizeLimitJob --------------------------------------------------------------------------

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
    , m_progress(plan)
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
            run(EncodePass::Step::First, 0);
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

void SizeLimitJob::run(EncodePass::Step step, qint64 videoBitrate)
{
    m_runDone = 0;
    m_progress.runStarted(step, now());
    m_pass = {step, passLog(), videoBitrate};
    const bool writes = step != EncodePass::Step::Statistics;
    m_current = new FfmpegJob(m_ffmpegPath, m_argsFor(m_pass), m_runProgress, this);
    if (writes) {
        m_current->checkOutput(m_ffprobePath, m_output);
        m_current->expectJoined(m_joined);
    }
    connect(m_current, &Job::logLine, this, &SizeLimitJob::onLine);
    connect(m_current, &Job::progressed, this, [this] {
        if (!m_current)
            return;
        m_runDone = m_current->fraction().value_or(m_runDone);
        m_progress.runProgressed(m_runDone,
                                 m_current->pace(),
                                 m_current->remaining(m_runClock.elapsed() / 1000.0),
                                 now());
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
    if (written)
        m_progress.written(*written);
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
    m_progress.runEnded(now());
    if (m_cancelled) {
        finish(false);
        return;
    }
    if (m_overLimit && m_pass.step == EncodePass::Step::First) {
        // Stopped on purpose; its statistics are cut short, so a quick pass gathers them all.
        run(EncodePass::Step::Statistics, 0);
        return;
    }
    if (!ok) {
        finish(false);
        return;
    }
    m_runDone = 1;
    if (m_pass.step == EncodePass::Step::Statistics)
        run(EncodePass::Step::Second, m_plan.videoBitrate);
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
        run(EncodePass::Step::Second, m_plan.videoBitrate);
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
        run(EncodePass::Step::Second, lower);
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
    if (!m_current)
        return std::nullopt;
    return m_progress.fraction();
}

std::optional<double> SizeLimitJob::remaining(double elapsed) const
{
    return m_progress.remaining(elapsed);
}
