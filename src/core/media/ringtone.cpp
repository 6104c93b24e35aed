// The ringtone's times, name and argument lists.
#include "ringtone.h"

#include "video_args.h"

#include <QFileInfo>
#include <QRegularExpression>

QString secondsToHms(qint64 seconds)
{
    // Hours round down, so a negative start keeps minutes and seconds non-negative.
    const qint64 hours = seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
    const qint64 rest = seconds - 3600 * hours;
    const QString h = QString::number(hours);
    return QStringLiteral("%1:%2:%3")
        .arg(h.size() < 2 ? QStringLiteral("0") + h : h)
        .arg(rest / 60, 2, 10, QLatin1Char('0'))
        .arg(rest % 60, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> hmsToSeconds(const QString &text)
{
    static const QRegularExpression FIELD(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList fields = text.trimmed().split(u':');
    if (fields.size() > 3)
        return std::nullopt;
    qint64 total = 0;
    for (const QString &field : fields) {
        const QString value = field.trimmed();
        if (!FIELD.match(value).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        total = total * 60 + number;
    }
    return total;
}

QString ringtoneFileName(const QString &nameText)
{
    QString base = nameText.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("ringtone");
    if (base.endsWith(QStringLiteral(".m4r")))
        base.chop(4);
    if (base.endsWith(QStringLiteral(".m4a")))
        base.chop(4);
    return base + QStringLiteral(".m4r");
}

QString volumeFactor(int percent)
{
    return QString::number(percent / 100.0, 'f', 2);
}

QStringList ringtoneArgs(
    const QString &source, qint64 start, int duration, int volumePercent, const QString &out)
{
    // Absolute paths: no file name can then pass for an option or a protocol.
    const QStringList args{QStringLiteral("-y"),
                           QStringLiteral("-ss"),
                           secondsToHms(start),
                           QStringLiteral("-t"),
                           QString::number(duration),
                           QStringLiteral("-i"),
                           QFileInfo(source).absoluteFilePath(),
                           QStringLiteral("-vn"),
                           QStringLiteral("-acodec"),
                           QStringLiteral("aac"),
                           QStringLiteral("-b:a"),
                           QStringLiteral("128k"),
                           QStringLiteral("-ar"),
                           QStringLiteral("44100"),
                           QStringLiteral("-ac"),
                           QStringLiteral("2"),
                           QStringLiteral("-af"),
                           QStringLiteral("volume=") + volumeFactor(volumePercent),
                           QFileInfo(out).absoluteFilePath()};
    return withSourceTags(args, false, OutputKind::Sound);
}

QStringList previewArgs(const QString &source, qint64 start, int duration, int volumePercent)
{
    return {QStringLiteral("-nodisp"),
            QStringLiteral("-autoexit"),
            QStringLiteral("-ss"),
            secondsToHms(start),
            QStringLiteral("-t"),
            QString::number(duration),
            QStringLiteral("-af"),
            QStringLiteral("volume=") + volumeFactor(volumePercent),
            QFileInfo(source).absoluteFilePath()};
}

void FfplaySound::feed(const QString &line)
{
    // The status line names the clock that ffplay follows: the sound's, once it plays.
    if (line.contains(QLatin1String(" M-A:")) || line.contains(QLatin1String(" A-V:"))) {
        m_playing = true;
        m_failure.clear();
        return;
    }
    if (m_playing || !m_failure.isEmpty())
        return;
    // SDL's words for a device it can't open ("ALSA: Couldn't open audio device: …"), ffplay's
    // tries at other channel counts and rates, its giving up, and no sound system at all.
    static const QRegularExpression
        FAILURE(QStringLiteral("couldn't open audio device|^SDL_OpenAudio|audio open failed"
                               "|^Could not initialize SDL"),
                QRegularExpression::CaseInsensitiveOption);
    if (FAILURE.match(line).hasMatch())
        m_failure = line.trimmed();
}
