#pragma once

#include "core/media/media_probe.h"
#include "core/media/trim.h"
#include "form.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSlider>

#include <optional>

class QDialogButtonBox;
class QLineEdit;
class QProcess;
class QPushButton;

// The trim of a single-file job: the row that shows it on a tab and the window in which the
// part is chosen with a picture to aim by.

// What the user chose in the trim window.
struct TrimChoice
{
    TrimRange range;
    // Where a stream copy of the part really starts (the key frame at or before the start),
    // when the window was opened for a copy and found it.
    std::optional<double> copyStart;
};

// "Trim:", what is kept ("Whole file" or the part's times), "✂  Choose the part…" and a way
// back to the whole file.
class TrimRow : public LabelledRow
{
    Q_OBJECT
public:
    explicit TrimRow(QWidget *parent);

    void showChoice(const std::optional<TrimChoice> &choice);
    QLabel *valueLabel() const { return m_value; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *wholeButton() const { return m_whole; }

signals:
    void chooseClicked();
    void wholeClicked();

private:
    QLabel *m_value;
    QPushButton *m_choose;
    QPushButton *m_whole;
};

// One ffmpeg run at a time grabbing a frame, and only the latest frame asked for: a request
// made while a grab runs replaces any other waiting, and the running grab's picture, stale by
// then, is dropped.
class FrameGrabber : public QObject
{
    Q_OBJECT
public:
    FrameGrabber(const QString &ffmpegPath,
                 const QString &source,
                 const std::optional<VideoStream> &video,
                 int width,
                 QObject *parent = nullptr);
    ~FrameGrabber() override;

    void request(double at);
    // How many ffmpeg runs have been started.
    int runs() const { return m_runs; }
    bool isBusy() const { return !m_process.isNull(); }

signals:
    void grabbed(double at, const QImage &image);

private:
    void run(double at);
    void onFinished();

    QString m_program;
    QString m_source;
    std::optional<VideoStream> m_video;
    int m_width;
    QPointer<QProcess> m_process;
    double m_running = 0;
    std::optional<double> m_waiting;
    int m_runs = 0;
};

// A picture scaled to fit its place, its shape kept.
class FrameView : public QWidget
{
    Q_OBJECT
public:
    explicit FrameView(QSize hint, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    QSize sizeHint() const override { return m_hint; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QSize m_hint;
};

// A sound's loudest samples across its length, the chosen part lit and the playhead marked.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    explicit WaveformView(QWidget *parent = nullptr);
    void setPeaks(const QList<float> &peaks);
    bool hasPeaks() const { return !m_peaks.isEmpty(); }
    // Shares of the whole length.
    void setMarks(double start, double end, double playhead);
    QSize sizeHint() const override { return {640, 160}; }

signals:
    void seek(double share);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<float> m_peaks;
    double m_start = 0;
    double m_end = 1;
    double m_playhead = 0;
};

// The playhead over the source's length in steps of one frame, the chosen part marked under
// it. Arrows move a frame, Shift+arrows and Page keys a second.
class TrimSlider : public QSlider
{
    Q_OBJECT
public:
    explicit TrimSlider(QWidget *parent = nullptr);
    void setMarks(int start, int end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_start = 0;
    int m_end = 0;
};

// The window in which the part to keep is chosen: the frame at the playhead (or, for a sound,
// its waveform), a strip of frames across the whole source, the times, and the part played.
class TrimDialog : public QDialog
{
    Q_OBJECT
public:
    // `info` is the source's report (read, with a length). `keyFrames`: the tab may copy the
    // streams, so the key frame at or before the start is found (OK waits for it);
    // `streamCopy`: it copies them as it stands, so the window says where the copy starts.
    TrimDialog(const QString &ffmpegPath,
               const QString &ffprobePath,
               const QString &source,
               const MediaInfo &info,
               const std::optional<TrimChoice> &initial,
               bool keyFrames,
               bool streamCopy,
               QWidget *parent);
    ~TrimDialog() override;

    TrimChoice choice() const;
    // Why the times can't be confirmed; empty when they can.
    QString problem() const;
    double playhead() const;
    void setPlayhead(double seconds);
    // The seconds of one slider step: one frame, or a hundredth for a sound.
    double step() const { return m_step; }

    TrimSlider *slider() const { return m_slider; }
    QLineEdit *startEntry() const { return m_startEntry; }
    QLineEdit *endEntry() const { return m_endEntry; }
    QPushButton *setStartButton() const { return m_setStart; }
    QPushButton *setEndButton() const { return m_setEnd; }
    QPushButton *playButton() const { return m_play; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *okButton() const;
    QLabel *problemLabel() const { return m_problem; }
    QLabel *copyLabel() const { return m_copyNote; }
    FrameView *frameView() const { return m_frame; }
    WaveformView *waveform() const { return m_waveform; }
    const QList<FrameView *> &strip() const { return m_strip; }
    FrameGrabber *grabber() const { return m_grabber; }
    bool isPlaying() const { return !m_player.isNull(); }

private:
    void setStart(double seconds);
    void setEnd(double seconds);
    void onPlayhead();
    void updateTimes();
    // The part and the playhead on a sound's waveform.
    void showWaveformMarks();
    void findCopyStart();
    void grabStrip();
    void readWaveform();
    void play();
    void stopPlaying();
    void playerEnded(QProcess *process, bool notFound, const QString &soundFailure);

    QString m_ffmpegPath;
    QString m_ffprobePath;
    QString m_source;
    MediaInfo m_info;
    bool m_keyFrames;
    bool m_streamCopy;
    double m_step;
    TrimRange m_range;
    std::optional<double> m_copyStart;
    // The start whose key frame is being looked for, and the look.
    double m_copyLookFor = -1;
    QPointer<QProcess> m_copyLook;

    FrameView *m_frame = nullptr;
    WaveformView *m_waveform = nullptr;
    QList<FrameView *> m_strip;
    QLabel *m_timeLabel;
    TrimSlider *m_slider;
    QLineEdit *m_startEntry;
    QLineEdit *m_endEntry;
    QPushButton *m_setStart;
    QPushButton *m_setEnd;
    QLabel *m_problem;
    QLabel *m_copyNote;
    QPushButton *m_play;
    QPushButton *m_stop;
    QDialogButtonBox *m_buttons;
    FrameGrabber *m_grabber = nullptr;
    QList<QPointer<QProcess>> m_helpers;
    QPointer<QProcess> m_player;
};
