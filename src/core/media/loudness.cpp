// Even volume: the measuring run, the gain it gives, and the job that runs both.
#include "loudness.h"

#include "ffmpeg_job.h"
#include "media_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---- LoudnessReader ------------------------------------------------------------------------

namespace {

// A figure of the summary ("    I:         -23.0 LUFS", "    Peak:       -1.2 dBFS"); "-inf"
// for silence.
std::optional<double> summaryFigure(const QString &line, QLatin1StringView name)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(name) || trimmed.size() <= name.size()
        || trimmed.at(name.size()) != u':')
        return std::nullopt;
    const QStringList fields = trimmed.mid(name.size() + 1).split(u' ', Qt::SkipEmptyParts);
    if (fields.isEmpty())
        return std::nullopt;
    // Handled before the number is parsed, because the check at the end turns anything infinite
    // into “no figure”. Silence has to remain a result, or onMeasured would report a failed
    // measurement.
    if (fields.first() == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double value = fields.first().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

void LoudnessReader::feed(const QString &line)
{
    // A heading changes the section and is not looked at further; the lines after it are then read
    // by the section they stand in.
    if (line.startsWith(QLatin1String("Input #"))) {
        m_section = Section::Input;
        m_inputListed = true;
        return;
    }
    // The filter's summary starts "[Parsed_ebur128_0 @ 0x…] Summary:"; its figures follow,
    // indented. The file's own tags are indented too, so none of them can pass for it.
    if (line.startsWith(QLatin1String("[Parsed_ebur128_"))
        && line.trimmed().endsWith(QLatin1String("] Summary:"))) {
        m_section = Section::Summary;
        return;
    }
    // Read in every section, each time replacing the one before, so what remains is the point the
    // run got to.
    if (const std::optional<double> time = ffmpegTime(line))
        m_reached = time;
    switch (m_section) {
    case Section::None:
        return;
    case Section::Input:
        if (const std::optional<double> duration = ffmpegDuration(line))
            m_duration = duration;
        // The input's listing is indented, so the first line that isn't ends it. Without this the
        // output's own stream lines would be counted as sound in the input.
        if (!line.startsWith(u' ')) {
            m_section = Section::None;
            return;
        }
        if (line.trimmed().startsWith(QLatin1String("Stream #"))
            && line.contains(QLatin1String(": Audio: ")))
            m_inputSound = true;
        return;
    case Section::Summary:
        // A later figure replaces an earlier one. Other lines of the summary, such as “LRA:” or
        // “Threshold:”, match neither name and are passed over.
        if (const std::optional<double> value = summaryFigure(line, QLatin1String("I")))
            m_integrated = value;
        else if (const std::optional<double> peak = summaryFigure(line, QLatin1String("Peak")))
            m_truePeak = peak;
        return;
    }
}

std::optional<Loudness> LoudnessReader::result() const
{
    // A run cut short before its summary leaves a figure unset; half a measurement is not given
    // out, since the gain needs both.
    if (!m_integrated || !m_truePeak)
        return std::nullopt;
    return Loudness{*m_integrated, *m_truePeak};
}

// The time reached is preferred because it covers what was really read, which may be a part of the
// file, while the listed duration is that of the whole input. It is used when no time above zero
// was seen.
std::optional<double> LoudnessReader::length() const
{
    return m_reached && *m_reached > 0 ? m_reached : m_duration;
}

// ---- the gain ------------------------------------------------------------------------------

LoudnessGain gainFor(const Loudness &measured)
{
    // Must come before the subtractions: a loudness or peak of minus infinity would make the gain
    // infinite.
    if (measured.integrated <= SILENCE_LUFS || !std::isfinite(measured.truePeak))
        return {};
    const double toTarget = TARGET_LUFS - measured.integrated;
    const double toPeakLimit = PEAK_LIMIT_DBTP - measured.truePeak;
    // The smaller gain wins. If the target is 6 dB away but the peak has room for 4 dB, the gain
    // is 4 dB and the result stays 2 LUFS below the target. A peak already over its limit makes
    // the room negative, and the sound is turned down.
    if (toTarget <= toPeakLimit)
        return {LoudnessGain::Kind::Target, toTarget, TARGET_LUFS};
    return {LoudnessGain::Kind::PeakLimited, toPeakLimit, measured.integrated + toPeakLimit};
}

namespace {

QString decibels(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString loudnessLine(const Loudness &measured, const LoudnessGain &gain)
{
    if (gain.kind == LoudnessGain::Kind::Silent)
        return QStringLiteral("ℹ  Even out volume: silent: nothing to even out.");
    const QString found = QStringLiteral("ℹ  Even out volume: measured %1 LUFS, peaks at %2 dBTP")
                              .arg(decibels(measured.integrated), decibels(measured.truePeak));
    // Below 0.05 dB the figure would be printed as 0.0, so words take its place. The sign is told
    // by “louder” or “quieter”, the number by its absolute value.
    const QString change = std::abs(gain.gainDb) < 0.05
                               ? QStringLiteral("left as it is")
                               : QStringLiteral("%1 dB %2")
                                     .arg(decibels(std::abs(gain.gainDb)),
                                          gain.gainDb > 0 ? QStringLiteral("louder")
                                                          : QStringLiteral("quieter"));
    if (gain.kind == LoudnessGain::Kind::Target)
        return QStringLiteral("%1; %2, to %3 LUFS.").arg(found, change, decibels(TARGET_LUFS));
    return QStringLiteral("%1; %2, reaches %3 LUFS: louder would clip.")
        .arg(found, change, QString::number(std::round(gain.reachedLufs), 'f', 0));
}

// ---- argument lists ------------------------------------------------------------------------

namespace {

const QString SOUND_FILTER = QStringLiteral("-af");
const QString SOUND_FILTER_LONG = QStringLiteral("-filter:a");

// The index of the value of the last sound filter option among the output options (those
// after `from`), or -1.
qsizetype soundFilterAt(const QStringList &args, qsizetype from)
{
    // Runs backwards because the last of several filter options is the one ffmpeg uses. It starts
    // one before the end so that a value exists at at + 1, and stops before `from`, where the
    // callers pass the index of the input's path.
    for (qsizetype at = args.size() - 2; at > from; --at) {
        if (args.at(at) == SOUND_FILTER || args.at(at) == SOUND_FILTER_LONG)
            return at + 1;
    }
    return -1;
}

// The index just past the input's path: the output options start there.
qsizetype outputOptionsAt(const QStringList &args)
{
    // With several inputs the output options begin after the last one.
    const qsizetype input = args.lastIndexOf(QStringLiteral("-i"));
    return input < 0 ? -1 : input + 2;
}

// The channel layouts that ffmpeg's -ac makes of a count, for the meter to hear what the
// encode writes.
QString layoutFor(const QString &channels)
{
    if (channels == u"1")
        return QStringLiteral("mono");
    if (channels == u"2")
        return QStringLiteral("stereo");
    // For any other count measureArgs still passes -ac on but adds no format step before the
    // meter.
    return {};
}

} // namespace

QStringList measureArgs(const QStringList &encodeArgs, int loops)
{
    const qsizetype outputAt = outputOptionsAt(encodeArgs);
    if (outputAt < 0 || outputAt > encodeArgs.size() - 1)
        return {};
    QStringList args = encodeArgs.mid(0, outputAt);
    args.removeAll(QStringLiteral("-y"));
    static const QStringList PART_OPTIONS = {QStringLiteral("-ss"),
                                             QStringLiteral("-t"),
                                             QStringLiteral("-to")};
    const bool inPart = std::any_of(PART_OPTIONS.begin(),
                                    PART_OPTIONS.end(),
                                    [&](const QString &o) { return args.contains(o); });
    // -stream_loop repeats the input, not a part picked from it, so no loop is added when the
    // options before the input choose a part.
    if (loops > 0 && !inPart) {
        // The list ends with -i and its path at this point, so this is the place of -i. The number
        // is inserted first and the option then pushes it back, giving -stream_loop 3 -i a.mp4,
        // which plays the input four times.
        const qsizetype input = args.size() - 2;
        args.insert(input, QString::number(loops));
        args.insert(input, QStringLiteral("-stream_loop"));
    }
    args << QStringLiteral("-vn") << QStringLiteral("-sn") << QStringLiteral("-dn");
    QStringList chain;
    const qsizetype last = encodeArgs.size() - 1;
    // The bound keeps the output, the last item, from being read as an option's value.
    for (qsizetype at = outputAt; at + 1 < last; ++at) {
        const QString &option = encodeArgs.at(at);
        const QString &value = encodeArgs.at(at + 1);
        // A part of the input chosen after it, and the sample rate, are kept as they are.
        if (PART_OPTIONS.contains(option) || option == u"-ar") {
            args << option << value;
            ++at;
        } else if (option == u"-ac") {
            // -ac mixes down after the filters: the meter must come after the mix.
            args << option << value;
            if (const QString layout = layoutFor(value); !layout.isEmpty())
                chain << QStringLiteral("aformat=channel_layouts=") + layout;
            ++at;
        }
    }
    // The encode's own filters go first, then the mix, then the meter: the order in which the
    // encode treats the sound, so the figures hold for its result.
    if (const qsizetype filter = soundFilterAt(encodeArgs, outputAt - 1); filter >= 0)
        chain.prepend(encodeArgs.at(filter));
    // Without peak=true the summary has no peak and LoudnessReader gives no result.
    // framelog=verbose keeps the meter's line for every frame out of the usual output.
    chain << QStringLiteral("ebur128=peak=true:framelog=verbose");
    args << SOUND_FILTER << chain.join(u',') << QStringLiteral("-f") << QStringLiteral("null")
         << QStringLiteral("-");
    return args;
}

QStringList withGain(const QStringList &encodeArgs, std::optional<double> gainDb)
{
    QStringList args = encodeArgs;
    const qsizetype outputAt = outputOptionsAt(args);
    if (!gainDb || outputAt < 0 || args.contains(QStringLiteral("-an")))
        return args;
    const QString volume = QStringLiteral("volume=%1dB").arg(QString::number(*gainDb, 'f', 2));
    // The gain joins the end of the existing chain, after the filters that were measured: X
    // becomes X,volume=3.50dB. A second -af would replace the first one instead of adding to it.
    if (const qsizetype filter = soundFilterAt(args, outputAt - 1); filter >= 0)
        args[filter] += u',' + volume;
    else {
        // Both inserts go just before the output, which stays last: the option first, then its
        // value between the two, as in -af volume=-2.00dB out.mp3.
        args.insert(args.size() - 1, SOUND_FILTER);
        args.insert(args.size() - 1, volume);
    }
    return args;
}

// ---- EvenVolumeJob -------------------------------------------------------------------------

EvenVolumeJob::EvenVolumeJob(const QString &ffmpegPath,
                             const QStringList &encodeArgs,
                             const FfmpegProgress &progress,
                             double measureShare,
                             EncodeFor encodeFor,
                             QObject *parent)
    : Job(parent)
    , m_ffmpegPath(ffmpegPath)
    , m_encodeArgs(encodeArgs)
    , m_progress(progress)
    , m_measureShare(measureShare)
    , m_encodeFor(std::move(encodeFor))
{}

EvenVolumeJob::~EvenVolumeJob()
{
    // The child goes, killed and waited for, with its job.
    delete m_current;
}

void EvenVolumeJob::start()
{
    m_clock.start();
    if (m_cancelled) {
        // A job never ends inside start().
        QMetaObject::invokeMethod(
            this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    emit logLine(QStringLiteral("ℹ  Even out volume: measuring the sound first."));
    measure(0);
}

void EvenVolumeJob::cancel()
{
    // Set before the run is told, so that however the run ends, its handler sees a stopped job.
    m_cancelled = true;
    // Its end comes back through the current run; the job ends there, as stopped.
    if (m_current)
        m_current->cancel();
}

void EvenVolumeJob::measure(int loops)
{
    m_measuring = true;
    // onMeasured may call this a second time for a short clip; figures or a length left from the
    // first run must not pass for those of the second.
    m_reader = LoudnessReader();
    const QStringList args = measureArgs(m_encodeArgs, loops);
    auto *run = new FfmpegJob(m_ffmpegPath,
                              m_measureFinish ? m_measureFinish(args) : args,
                              m_progress,
                              this);
    m_current = run;
    // The measuring run's own lines stay out of the log unless it fails: the log reads one
    // encode per file, with a line on what the measure found.
    m_measureLines.clear();
    connect(run, &Job::logLine, this, [this](const QString &line) {
        // The reader gets every line, while for the log just the last MEASURE_LINES_KEPT are held
        // back.
        m_reader.feed(line);
        m_measureLines.append(line);
        if (m_measureLines.size() > MEASURE_LINES_KEPT)
            m_measureLines.removeFirst();
    });
    connect(run, &Job::progressed, this, &EvenVolumeJob::onProgress);
    connect(run, &Job::finished, this, &EvenVolumeJob::onMeasured);
    run->start();
}

void EvenVolumeJob::onMeasured(bool ok)
{
    // The run is still inside its own finished signal, so it can't be deleted on the spot.
    // Clearing the pointer keeps cancel() and fraction() away from a run that has ended.
    m_current->deleteLater();
    m_current = nullptr;
    m_measuring = false;
    // Looked at before the result, since a stopped run fails as well and would otherwise be logged
    // as a sound that can't be measured.
    if (m_cancelled) {
        finish(false);
        return;
    }
    // The measuring run fails on a file without sound, but that is no reason to fail the job: the
    // encode goes ahead without a gain.
    if (!ok && m_reader.inputHasNoSound()) {
        emit logLine(QStringLiteral("ℹ  Even out volume: this file has no sound; the rest is made "
                                    "as usual."));
        encode(std::nullopt);
        return;
    }
    const std::optional<Loudness> measured = m_reader.result();
    // A run that ended well but printed no full summary counts as failed too. Nothing is encoded
    // then, and the lines held back go to the log to show why.
    if (!ok || !measured) {
        for (const QString &line : std::as_const(m_measureLines))
            emit logLine(line);
        emit logLine(QStringLiteral("⚠  Even out volume: the sound could not be measured, so "
                                    "nothing was made."));
        finish(false);
        return;
    }
    const std::optional<double> length = m_reader.length();
    // m_looped allows one repeat, so a clip that still reads as short the second time is taken as
    // measured.
    if (!m_looped && length && *length > 0 && *length < SHORT_CLIP_SECONDS) {
        m_looped = true;
        // The first play is not a loop, hence the 1 taken off. If the limit is 2.5 times the
        // length, the ceiling is 3: two loops, three plays, enough to pass the limit. A clip under
        // the limit gives at least one loop.
        const int loops = int(std::ceil(SHORT_CLIP_SECONDS / *length)) - 1;
        emit logLine(QStringLiteral("ℹ  Even out volume: the sound lasts under %1 s, too short "
                                    "for a steady reading; it is measured once more, played %2 "
                                    "times over.")
                         .arg(SHORT_CLIP_SECONDS)
                         .arg(loops + 1));
        measure(loops);
        return;
    }
    const LoudnessGain gain = gainFor(*measured);
    emit logLine(loudnessLine(*measured, gain));
    // Silence is still encoded, only without a volume filter.
    encode(gain.kind == LoudnessGain::Kind::Silent ? std::nullopt : std::optional(gain.gainDb));
}

void EvenVolumeJob::encode(std::optional<double> gainDb)
{
    m_current = m_encodeFor(gainDb);
    // The job made by the callback is owned from here on, so it goes with this one if it is
    // destroyed early.
    m_current->setParent(this);
    connect(m_current, &Job::logLine, this, &Job::logLine);
    connect(m_current, &Job::progressed, this, &EvenVolumeJob::onProgress);
    connect(m_current, &Job::finished, this, [this](bool ok) {
        m_current->deleteLater();
        m_current = nullptr;
        // An encode that managed to end well after a cancel is still reported as stopped.
        finish(ok && !m_cancelled);
    });
    m_current->start();
}

void EvenVolumeJob::onProgress()
{
    // The estimate is fed with the share of the whole job, measuring included, against seconds
    // since start().
    if (const std::optional<double> done = fraction())
        m_eta.add(*done, m_clock.elapsed() / 1000.0);
    emit progressed();
}

void EvenVolumeJob::finish(bool ok)
{
    // Lets the first end through and swallows any later one, so finished is emitted once.
    if (std::exchange(m_ended, true))
        return;
    emit finished(ok);
}

std::optional<double> EvenVolumeJob::fraction() const
{
    if (!m_current)
        return std::nullopt;
    const std::optional<double> done = m_current->fraction();
    if (!done)
        return std::nullopt;
    // A second measuring run of a short clip starts the measuring share again; it is quick.
    if (m_measuring)
        return m_measureShare * std::min(*done, 1.0);
    // The encode fills what the measuring left: with a share of 0.05 and the encode half done,
    // 0.05 + 0.95 × 0.5 = 0.525.
    return m_measureShare + (1.0 - m_measureShare) * *done;
}

std::optional<double> EvenVolumeJob::remaining(double elapsed) const
{
    return m_eta.remaining(elapsed);
}

bool holdsNoSound(const MediaInfo *report)
{
    // A missing or failed report proves nothing and gives false; the measuring run then finds out
    // for itself whether there is sound.
    return report && report->ok() && !report->audio;
}

Job *evenVolumeJob(const QString &ffmpegPath,
                   const QStringList &encodeArgs,
                   const FfmpegProgress &progress,
                   const MediaInfo *report,
                   const EvenVolumeJob::EncodeFor &encodeFor,
                   const EvenVolumeJob::ArgsFinish &finish)
{
    // With nothing to measure, the plain encode is returned without the wrapping job.
    if (holdsNoSound(report))
        return encodeFor(std::nullopt);
    // Measured on 1080p H.264 at the tabs' settings, and on songs to MP3: reading the sound
    // alone takes about a twentieth of a picture's encode, and about half of a sound's.
    const bool picture = !encodeArgs.contains(QStringLiteral("-vn")) && (!report || report->video);
    // The shares are of both runs together: a twentieth of an encode is 1/21 of the total, near
    // 0.05, and half of one is a third, near 0.35.
    auto *job = new EvenVolumeJob(ffmpegPath, encodeArgs, progress, picture ? 0.05 : 0.35, encodeFor);
    // Has to be set before the job starts, as measure() applies it to the argument list.
    job->setMeasureFinish(finish);
    return job;
}
