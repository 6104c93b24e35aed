#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// What a media file holds (length, size, first picture and sound, rotation, frame rates,
// transfer), read from ffprobe's report; and many files read on a few threads of its own.

// A frame rate as ffprobe writes it ("30000/1001"); invalid when unknown ("0/0").
struct Rate
{
    qint64 num = 0;
    qint64 den = 0;

    bool isValid() const { return num > 0 && den > 0; }
    double value() const { return isValid() ? double(num) / double(den) : 0.0; }
    // "30", "30000/1001": the form ffmpeg's -r takes.
    QString text() const;
    static Rate parse(const QString &text);
    friend bool operator==(const Rate &, const Rate &) = default;
};

struct VideoStream
{
    QString codec; // ffprobe's codec_name: "h264", "hevc", "dnxhd"…
    int width = 0; // as stored, before any rotation
    int height = 0;
    int rotation = 0; // degrees of the display matrix (the rotation flag); 0 when there is none
    Rate rFrameRate;  // the base rate that all timestamps fit
    Rate avgFrameRate;
    bool interlaced = false; // a camcorder's fields, whose rate may stand as the base rate
    QString colourTransfer;  // ffprobe's color_transfer: "bt709", "arib-std-b67" (HLG)…
};

struct AudioStream
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    qint64 bitRate = 0; // bits/s; 0 when the container doesn't say (Matroska)
};

// A picture stored beside the sound, as album art: a still, not a moving picture.
struct CoverPicture
{
    int index = -1;   // the stream's index in the file
    QString codec;    // "mjpeg", "png"…
    qint64 bytes = 0; // its size; 0 when unknown
};

// What ffprobe says about a media file, as far as the tabs need it.
struct MediaInfo
{
    QString error;                     // why the file could not be read; empty when it was
    QString container;                 // ffprobe's format_name ("mov,mp4,m4a,3gp,3g2,mj2")
    double duration = 0;               // seconds; 0 when unknown
    qint64 size = 0;                   // bytes
    std::optional<VideoStream> video;  // the first moving picture (cover pictures don't count)
    std::optional<AudioStream> audio;  // the first sound
    std::optional<CoverPicture> cover; // the first cover picture
    QString creationTime;              // when it was recorded, as tagged; empty when untagged

    bool ok() const { return error.isEmpty(); }
};

// Reads ffprobe's JSON report (-show_streams -show_format).
MediaInfo parseProbeReport(const QByteArray &json);
// The size of a PCM WAV of the file's sound, with `bytesPerSample` bytes a sample.
qint64 pcmWavBytes(const MediaInfo &info, int sampleRate, int bytesPerSample = 2);
// Runs ffprobe on one file and reads its report, and for a sound with a cover picture but no
// moving picture, the cover's size. Blocks: call it off the UI thread. Gives up (an error) once
// *stop turns true.
MediaInfo probeMedia(const QString &path,
                     const QString &ffprobePath,
                     const std::atomic<bool> *stop = nullptr);

// Reads many files with ffprobe on a few threads of its own and hands the reports back on the
// owner's thread, in the order of the paths, whatever order the probes end in. Destroying the
// prober starts no more probes and stops those under way.
class MediaProber : public QObject
{
    Q_OBJECT
public:
    explicit MediaProber(const QString &ffprobePath, QObject *parent = nullptr);
    ~MediaProber() override;

    // Starts reading; a prober serves one list.
    void start(const QStringList &paths);
    // Starts no more probes and says nothing more; the prober deletes itself once the probes
    // under way have ended, so the caller never waits for them.
    void abandon();
    // The reports so far, in path order.
    const QList<MediaInfo> &reports() const { return m_reports; }
    qsizetype total() const { return m_total; }

signals:
    void probed(int index, const MediaInfo &info);
    void finished();

private:
    void onResult(int index);

    QString m_ffprobePath;
    QThreadPool m_pool;
    QFutureWatcher<MediaInfo> m_watcher;
    QList<std::optional<MediaInfo>> m_pending;
    QList<MediaInfo> m_reports;
    qsizetype m_total = 0;
    // Set when nobody waits for the reports any more: the probes under way stop.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};
