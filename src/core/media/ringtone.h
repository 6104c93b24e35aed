#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The ringtone's rules: times as typed, the file name, and the argument lists of the
// conversion and the preview.

// iPhone ringtones may last this long at most.
constexpr int RINGTONE_MAX_SECONDS = 40;

// "HH:MM:SS", hours at least two digits; a negative time keeps minutes and seconds positive.
QString secondsToHms(qint64 seconds);
// "HH:MM:SS", "MM:SS" or "SS", each field a whole number (a sign allowed); nothing otherwise.
std::optional<qint64> hmsToSeconds(const QString &text);
// The ringtone's file name for a typed name: ".m4r" added, a typed ".m4r" or ".m4a" not doubled.
QString ringtoneFileName(const QString &typed);
// The volume filter's factor for a percentage: "1.00" for 100.
QString volumeFactor(int percent);
// ffmpeg's arguments: the trim of the source as 128 kb/s stereo AAC at 44.1 kHz into `out`,
// keeping the source's tags.
QStringList ringtoneArgs(
    const QString &source, qint64 start, int duration, int volumePercent, const QString &out);
// ffplay's arguments: the same trim played without a window.
QStringList previewArgs(const QString &source, qint64 start, int duration, int volumePercent);

// Reads ffplay's output, line by line, for whether the preview could be heard. An ffplay that
// opens no sound device says so and still exits with status 0.
class FfplaySound
{
public:
    void feed(const QString &line);
    // ffplay's line saying that no sound device could be opened; empty when none said so, or
    // when a later try opened one.
    QString failure() const { return m_failure; }

private:
    QString m_failure;
    bool m_playing = false;
};
