/*
 * Lets the user choose which part of a file to keep, and shows that choice in a tab's row. In
 * TrimDialog, m_range holds the chosen part and the slider holds the playhead. A change of the
 * range goes through updateTimes(), which refreshes the entries, the marks, the problem text and
 * the OK button; a move of the playhead goes through onPlayhead(), which asks for a new frame or
 * moves the waveform's line. Pictures, peaks and key frames come from child processes that answer
 * by signal, so the window stays responsive meanwhile.
 */
#include "trim_window.h"

#include "core/jobs/child_process.h"
#include "core/media/ffplay.h"
#include "core/media/tool_paths.h"
#include "dialogs.h"
#include "tooltip.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cmath>

// The playhead's frame, and the strip's.
constexpr int FRAME_WIDTH = 640;
constexpr int STRIP_WIDTH = 160;
constexpr int STRIP_FRAMES = 8;
// A sound's playhead moves in hundredths.
constexpr double SOUND_STEP = 0.01;
// What a picture without a readable rate is stepped by.
constexpr double FALLBACK_FRAME_RATE = 25;

static const QString ACCENT = QStringLiteral("#e8a020");

// A child that runs a tool for the window: no input, its errors unread, gone with the
// program.
static QProcess *toolProcess(QObject *parent)
{
    // With no input a tool can't sit waiting for a key, and with its errors discarded the callers
    // only have standard output to read.
    auto *process = new QProcess(parent);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process);
    return process;
}

// ---- TrimRow -------------------------------------------------------------------------------

TrimRow::TrimRow(QWidget *parent)
    : LabelledRow(parent, QStringLiteral("Trim:"))
{
    m_value = place(new QLabel(QStringLiteral("Whole file"), this));
    m_value->setMinimumWidth(charWidth(m_value, 34));
    gap(8);
    m_choose = place(new QPushButton(QStringLiteral("✂  Choose the part…"), this));
    new Tooltip(m_choose,
                QStringLiteral("Keep only part of the file: choose its start and end with a "
                               "picture to aim by."));
    gap(6);
    m_whole = place(new QPushButton(QStringLiteral("Whole file"), this));
    m_whole->setAccessibleName(QStringLiteral("Back to the whole file"));
    new Tooltip(m_whole, QStringLiteral("Keep the whole file again."));
    m_whole->hide();
    label()->setBuddy(m_choose);
    connect(m_choose, &QPushButton::clicked, this, &TrimRow::chooseClicked);
    connect(m_whole, &QPushButton::clicked, this, &TrimRow::wholeClicked);
}

// An empty choice means the whole file; the button that leads back to it is then hidden, as there
// is nothing to undo.
void TrimRow::showChoice(const std::optional<TrimChoice> &choice)
{
    m_value->setText(choice ? trimText(choice->range) : QStringLiteral("Whole file"));
    m_whole->setVisible(choice.has_value());
}

// ---- FrameGrabber --------------------------------------------------------------------------

FrameGrabber::FrameGrabber(const QString &ffmpegPath,
                           const QString &source,
                           const std::optional<VideoStream> &video,
                           int width,
                           QObject *parent)
    : QObject(parent)
    , m_program(toolProgram(ffmpegPath))
    , m_source(source)
    , m_video(video)
    , m_width(width)
{}

FrameGrabber::~FrameGrabber()
{
    // A grabber deleted in mid-run takes its child process with it.
    if (m_process)
        killChild(m_process);
}

// Runs one process at a time and remembers only the newest request. If 1.0, 1.2 and 1.4 arrive
// while a frame is being read, 1.4 is the one fetched next, so dragging the slider doesn't pile up
// work.
void FrameGrabber::request(double at)
{
    if (m_process) {
        m_waiting = at;
        return;
    }
    run(at);
}

void FrameGrabber::run(double at)
{
    m_running = at;
    // Cleared before the start, or onFinished() would fetch the same frame again. `at` is a copy,
    // so it survives this even when it came from m_waiting.
    m_waiting.reset();
    ++m_runs;
    auto *process = toolProcess(this);
    connect(process, &QProcess::finished, this, &FrameGrabber::onFinished);
    // QProcess sends no finished() when the program can't be started, so that case is passed on
    // here. Other errors, such as a crash, are followed by finished() and would be handled twice.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            onFinished();
    });
    // Set before start(), which may report a failure before it returns; onFinished() ignores a
    // report while m_process is null.
    m_process = process;
    process->start(m_program, frameArgs(m_source, at, m_width, m_video ? &*m_video : nullptr));
}

void FrameGrabber::onFinished()
{
    QProcess *process = m_process;
    if (!process)
        return;
    // Cleared first, so that run() below can put the next process in its place. deleteLater()
    // leaves the old one alive until control is back in the event loop, so its output can still be
    // read.
    m_process = nullptr;
    process->deleteLater();
    const QByteArray data = process->readAllStandardOutput();
    // A newer frame is wanted: this one is stale.
    if (m_waiting) {
        run(*m_waiting);
        return;
    }
    // Output that isn't a readable picture gives a null image, which FrameView paints as plain
    // black.
    emit grabbed(m_running, QImage::fromData(data, "PPM"));
}

// ---- FrameView, WaveformView, TrimSlider ---------------------------------------------------

FrameView::FrameView(QSize hint, QWidget *parent)
    : QWidget(parent)
    , m_hint(hint)
{
    // The view may shrink to a quarter of its hint each way: 640 × 360 goes down to 160 × 90.
    setMinimumSize(hint / 4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FrameView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    // Fits the whole picture in and centres it. A 640 × 480 picture in a 640 × 360 view becomes
    // 480 × 360, with 80 black pixels on each side.
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void FrameView::mousePressEvent(QMouseEvent *)
{
    emit clicked();
}

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(160, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Waveform"));
}

void WaveformView::setPeaks(const QList<float> &peaks)
{
    m_peaks = peaks;
    update();
}

// The marks are shares of the whole length, from 0 to 1, so the view needs no times: a playhead at
// 30 s of 120 s is 0.25, and is drawn at x = 100 in a view 400 wide.
void WaveformView::setMarks(double start, double end, double playhead)
{
    m_start = start;
    m_end = end;
    m_playhead = playhead;
    update();
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x16, 0x16, 0x22));
    const int w = width();
    const int h = height();
    painter.fillRect(QRectF(m_start * w, 0, (m_end - m_start) * w, h), QColor(0x3a, 0x33, 0x22));
    const qsizetype count = m_peaks.size();
    // Drawn to the loudest peak, so that a quiet recording shows its shape too.
    const float loudest = count > 0 ? *std::max_element(m_peaks.begin(), m_peaks.end()) : 0;
    // A loudest peak of 0.25 is scaled by 4 to fill the height. At 0.01 or below nothing is
    // scaled, so near silence isn't blown up into a full waveform.
    const float scale = loudest > 0.01f ? 1 / loudest : 1;
    for (int x = 0; x < w && count > 0; ++x) {
        // Picks one peak for each pixel column: with 640 peaks in 320 pixels, column 10 shows peak
        // 20. The product is worked out in qsizetype, so a long list can't overflow an int.
        const float peak = scale
                           * m_peaks.at(std::min<qsizetype>(count - 1, qsizetype(x) * count / w));
        const double share = double(x) / w;
        painter.setPen(share >= m_start && share <= m_end ? QColor(ACCENT)
                                                          : QColor(0x88, 0x88, 0x99));
        // Silence still draws a short line, so the waveform has no holes. Two pixels stay free
        // above and below: a view 60 high allows 28 each way.
        const int half = std::max(1, int(peak * (h / 2 - 2)));
        painter.drawLine(x, h / 2 - half, x, h / 2 + half);
    }
    painter.setPen(QPen(Qt::white, 2));
    const int at = int(m_playhead * w);
    painter.drawLine(at, 0, at, h);
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    // A drag isn't followed, only the press. The width is tested because it is the divisor, and
    // the share is clamped to stay within the file.
    if (width() > 0)
        emit seek(std::clamp(event->position().x() / width(), 0.0, 1.0));
}

TrimSlider::TrimSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setMinimumHeight(28);
}

// The marks are slider values, that is, counts of the dialog's step, not seconds.
void TrimSlider::setMarks(int start, int end)
{
    m_start = start;
    m_end = end;
    update();
}

void TrimSlider::paintEvent(QPaintEvent *event)
{
    // The chosen part as a band along the groove, under the handle.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider,
                                                 &option,
                                                 QStyle::SC_SliderGroove,
                                                 this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider,
                                                 &option,
                                                 QStyle::SC_SliderHandle,
                                                 this);
    // The middle of the handle travels the groove's width less its own, and the marks are placed
    // on the same path so that they line up with it. With a groove of 200 from x = 0 and a handle
    // of 20, the span is 180 and the middle value lands at 10 + 90 = 100.
    const int span = groove.width() - handle.width();
    const auto xOf = [&](int value) {
        return groove.x() + handle.width() / 2
               + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
    };
    QPainter painter(this);
    const int from = xOf(m_start);
    const int to = xOf(m_end);
    // At least 2 pixels wide, so that a very short part remains visible.
    painter.fillRect(QRect(from, height() - 6, std::max(2, to - from), 4), QColor(ACCENT));
    painter.fillRect(QRect(from - 1, height() - 10, 2, 10), QColor(ACCENT));
    painter.fillRect(QRect(to - 1, height() - 10, 2, 10), QColor(ACCENT));
    // The base class opens its own painter on this widget, and only one may be active at a time.
    // Painting it last puts the handle over the band.
    painter.end();
    QSlider::paintEvent(event);
}

void TrimSlider::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // Moves by a page, which the dialog sets to about a second. Returning here keeps the
            // base class from moving the slider as well; setValue() stops at the ends of the
            // range.
            setValue(value() + (event->key() == Qt::Key_Right ? pageStep() : -pageStep()));
            return;
        }
    }
    QSlider::keyPressEvent(event);
}

// ---- TrimDialog ----------------------------------------------------------------------------

static QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default otherwise, and Enter could then press one of
    // these instead of OK.
    button->setAutoDefault(false);
    return button;
}

// Either of `keyFrames` and `streamCopy` makes the dialog look up the key frame before the start,
// but only `streamCopy` shows the note about it. Without a picture both are ignored.
TrimDialog::TrimDialog(const QString &ffmpegPath,
                       const QString &ffprobePath,
                       const QString &source,
                       const MediaInfo &info,
                       const std::optional<TrimChoice> &initial,
                       bool keyFrames,
                       bool streamCopy,
                       QWidget *parent)
    : QDialog(parent)
    , m_ffmpegPath(ffmpegPath)
    , m_ffprobePath(ffprobePath)
    , m_source(source)
    , m_info(info)
    , m_keyFrames((keyFrames || streamCopy) && info.video)
    , m_streamCopy(streamCopy && info.video)
{
    setWindowTitle(QStringLiteral("Choose the part to keep"));
    const double rate = info.video
                            ? (info.video->avgFrameRate.isValid() ? info.video->avgFrameRate.value()
                                                                  : info.video->rFrameRate.value())
                            : 0;
    // One slider step in seconds, which all conversions between slider and time use: 0.04 at 25
    // frames a second, 0.01 for a sound. The test of the rate also prevents a division by zero.
    m_step = info.video ? 1.0 / (rate > 0 ? rate : FALLBACK_FRAME_RATE) : SOUND_STEP;
    m_range = initial ? initial->range : TrimRange{0, info.duration};
    m_copyStart = initial ? initial->copyStart : std::nullopt;

    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QFileInfo(source).fileName(), this);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    if (info.video) {
        m_frame = new FrameView(QSize(FRAME_WIDTH, FRAME_WIDTH * 9 / 16), this);
        m_frame->setAccessibleName(QStringLiteral("The frame at the playhead"));
        layout->addWidget(m_frame, 1);
        auto *strip = new QHBoxLayout;
        strip->setSpacing(2);
        for (int i = 0; i < STRIP_FRAMES; ++i) {
            auto *frame = new FrameView(QSize(STRIP_WIDTH / 2, STRIP_WIDTH * 9 / 32), this);
            frame->setMinimumSize(40, 24);
            frame->setMaximumHeight(STRIP_WIDTH * 9 / 32);
            frame->setCursor(Qt::PointingHandCursor);
            // The same times that grabStrip() asks for, so a click takes the playhead to the frame
            // pictured.
            const double at = stripTimes(info.duration, STRIP_FRAMES).value(i);
            connect(frame, &FrameView::clicked, this, [this, at] { setPlayhead(at); });
            strip->addWidget(frame);
            m_strip << frame;
        }
        layout->addLayout(strip);
        m_grabber = new FrameGrabber(ffmpegPath, source, info.video, FRAME_WIDTH, this);
        connect(m_grabber, &FrameGrabber::grabbed, this, [this](double, const QImage &image) {
            m_frame->setImage(image);
        });
    } else {
        m_waveform = new WaveformView(this);
        layout->addWidget(m_waveform, 1);
        connect(m_waveform, &WaveformView::seek, this, [this](double share) {
            setPlayhead(share * m_info.duration);
        });
    }

    auto *sliderRow = new QHBoxLayout;
    m_slider = new TrimSlider(this);
    // Ten seconds at 0.04 give 250 steps. The small addition keeps a quotient that rounding has
    // left just under a whole number from losing a step, and the minimum of 1 leaves the slider a
    // range even for a length of 0.
    m_slider->setRange(0, std::max(1, int(std::floor(info.duration / m_step + 1e-6))));
    m_slider->setSingleStep(1);
    // As many steps as come closest to a second: 25 for 0.04, 100 for a sound. A step longer than
    // two seconds would round to 0, hence the minimum.
    m_slider->setPageStep(std::max(1, int(std::lround(1.0 / m_step))));
    m_slider->setAccessibleName(QStringLiteral("Playhead"));
    new Tooltip(m_slider,
                QStringLiteral("Arrow keys move one frame; Shift+arrows and Page Up/Down one "
                               "second."));
    m_timeLabel = new QLabel(this);
    m_timeLabel->setMinimumWidth(charWidth(m_timeLabel, 24));
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(m_timeLabel);
    layout->addLayout(sliderRow);

    auto *times = new QHBoxLayout;
    auto *startLabel = new QLabel(QStringLiteral("Start:"), this);
    m_startEntry = new QLineEdit(this);
    startLabel->setBuddy(m_startEntry);
    m_setStart = smallButton(QStringLiteral("Set start here"), this);
    auto *endLabel = new QLabel(QStringLiteral("End:"), this);
    m_endEntry = new QLineEdit(this);
    endLabel->setBuddy(m_endEntry);
    m_setEnd = smallButton(QStringLiteral("Set end here"), this);
    new Tooltip(m_setEnd,
                info.video ? QStringLiteral("The part ends just before the frame shown.")
                           : QStringLiteral("The part ends at the playhead."));
    for (QLineEdit *entry : {m_startEntry, m_endEntry})
        entry->setFixedWidth(charWidth(entry, 13));
    times->addWidget(startLabel);
    times->addWidget(m_startEntry);
    times->addWidget(m_setStart);
    times->addSpacing(16);
    times->addWidget(endLabel);
    times->addWidget(m_endEntry);
    times->addWidget(m_setEnd);
    times->addStretch(1);
    layout->addLayout(times);

    m_problem = new QLabel(this);
    setColours(m_problem, {}, QStringLiteral("#ff8888"));
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);
    m_copyNote = new QLabel(this);
    m_copyNote->setWordWrap(true);
    m_copyNote->setVisible(m_streamCopy);
    layout->addWidget(m_copyNote);

    auto *bottom = new QHBoxLayout;
    m_play = smallButton(QStringLiteral("▶  Play the part"), this);
    m_stop = smallButton(QStringLiteral("⏹  Stop"), this);
    m_stop->setEnabled(false);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(m_play);
    bottom->addWidget(m_stop);
    bottom->addStretch(1);
    bottom->addWidget(m_buttons);
    layout->addLayout(bottom);

    connect(m_slider, &QSlider::valueChanged, this, &TrimDialog::onPlayhead);
    connect(m_setStart, &QPushButton::clicked, this, [this] { setStart(playhead()); });
    connect(m_setEnd, &QPushButton::clicked, this, [this] { setEnd(playhead()); });
    // A time typed takes the playhead there, so that its frame shows.
    for (const auto &[entry, field] :
         {std::pair{m_startEntry, &TrimRange::start}, std::pair{m_endEntry, &TrimRange::end}}) {
        // The signal also comes when the entry merely loses the focus, so the range is touched
        // only for a time that differs. Text that can't be read changes nothing, and updateTimes()
        // writes the kept time over it. `field` points to a member of TrimRange, which lets one
        // handler serve both entries.
        connect(entry, &QLineEdit::editingFinished, this, [this, entry = entry, field = field] {
            const std::optional<double> at = parseTrimClock(entry->text());
            if (at && *at != m_range.*field) {
                m_range.*field = *at;
                setPlayhead(*at);
            }
            updateTimes();
        });
    }
    connect(m_play, &QPushButton::clicked, this, &TrimDialog::play);
    connect(m_stop, &QPushButton::clicked, this, &TrimDialog::stopPlaying);
    // Tests the same two conditions as the OK button's state, so that a confirmation can't slip
    // through while the times have a problem or a key frame is still being looked for.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (problem().isEmpty() && !m_copyLook)
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished() comes after OK and Cancel alike, so the player stops whichever way the dialog
    // closes.
    connect(this, &QDialog::finished, this, &TrimDialog::stopPlaying);

    updateTimes();
    setPlayhead(m_range.start);
    // Called outright, because a slider already at the start's value sends no valueChanged and the
    // first frame would not be fetched.
    onPlayhead();
    if (info.video)
        grabStrip();
    else
        readWaveform();
    // As large as the window it belongs to allows, never past it.
    QSize wanted = sizeHint().expandedTo(QSize(FRAME_WIDTH + 40, 0));
    if (parent && parent->window())
        wanted = wanted.boundedTo(parent->window()->size());
    resize(wanted);
    // Arrow keys move the playhead as soon as the window opens.
    m_slider->setFocus();
}

TrimDialog::~TrimDialog()
{
    // Helpers that have ended and been deleted read as null through their QPointer; the ones still
    // there are killed.
    for (const QPointer<QProcess> &process : std::as_const(m_helpers)) {
        if (process)
            killChild(process);
    }
    if (m_player)
        killChild(m_player);
}

TrimChoice TrimDialog::choice() const
{
    // Without key frames in play the choice carries no copy start, even if the initial one had it.
    return {m_range, m_keyFrames ? m_copyStart : std::nullopt};
}

QString TrimDialog::problem() const
{
    return trimProblem(m_range, m_info.duration);
}

QPushButton *TrimDialog::okButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

double TrimDialog::playhead() const
{
    return m_slider->value() * m_step;
}

// Rounds to the nearest step: 1.03 s at 0.04 is 25.75 steps, so the playhead goes to step 26, or
// 1.04 s. The slider limits what lies outside its range.
void TrimDialog::setPlayhead(double seconds)
{
    m_slider->setValue(int(std::lround(seconds / m_step)));
}

// The time is taken as it is; problem() judges it when updateTimes() runs, and OK is disabled
// until the range is valid.
void TrimDialog::setStart(double seconds)
{
    m_range.start = seconds;
    updateTimes();
}

void TrimDialog::setEnd(double seconds)
{
    m_range.end = seconds;
    updateTimes();
}

void TrimDialog::onPlayhead()
{
    const double at = playhead();
    m_timeLabel->setText(
        QStringLiteral("%1 / %2").arg(trimClock(at, 2), trimClock(m_info.duration, 2)));
    // No frame begins at the very end, so the request stops one step short: for 10 s at 0.04 the
    // last frame asked for is at 9.96. The inner maximum keeps a file shorter than a step from
    // giving a negative time.
    if (m_grabber)
        m_grabber->request(std::min(at, std::max(0.0, m_info.duration - m_step)));
    showWaveformMarks();
}

void TrimDialog::showWaveformMarks()
{
    // The marks are shares of the length, so without a length there is nothing to divide by.
    if (m_waveform && m_info.duration > 0)
        m_waveform->setMarks(m_range.start / m_info.duration,
                             m_range.end / m_info.duration,
                             playhead() / m_info.duration);
}

// Run after each change of m_range. Setting an entry's text from here doesn't send
// editingFinished, so the handlers of the entries aren't called in turn.
void TrimDialog::updateTimes()
{
    m_startEntry->setText(trimClock(m_range.start, 2));
    m_endEntry->setText(trimClock(m_range.end, 2));
    m_slider->setMarks(int(std::lround(m_range.start / m_step)),
                       int(std::lround(m_range.end / m_step)));
    const QString why = problem();
    m_problem->setText(why.isEmpty() ? QString() : QStringLiteral("⚠  ") + why);
    okButton()->setToolTip(why);
    showWaveformMarks();
    // Has to come before OK's state is set below, as a search begun here sets m_copyLook.
    if (m_keyFrames)
        findCopyStart();
    // A copy's start must be known before it is confirmed.
    okButton()->setEnabled(why.isEmpty() && !m_copyLook);
}

void TrimDialog::findCopyStart()
{
    // updateTimes() also comes here when only the end has moved. The same start needs no second
    // search while one is running or its answer is known.
    if (m_copyLookFor == m_range.start && (m_copyLook || m_copyStart))
        return;
    m_copyLookFor = m_range.start;
    m_copyStart.reset();
    if (m_range.start <= 0) {
        m_copyStart = 0.0;
        m_copyNote->setText(QStringLiteral("ℹ  A stream copy starts at a key frame: this one ")
                            + copyStartText(0, 0) + u'.');
        return;
    }
    m_copyNote->setText(QStringLiteral("ℹ  A stream copy starts at a key frame: finding the one "
                                       "before the start…"));
    // The look for an earlier start is stale: its answer is dropped with it.
    if (m_copyLook)
        killChild(m_copyLook);
    auto *process = toolProcess(this);
    m_copyLook = process;
    m_helpers << process;
    const double start = m_range.start;
    // The handler keeps its own process and start. If a newer search has taken over m_copyLook by
    // then, the older one only deletes itself and leaves the answer and the note alone.
    const auto answered = [this, process, start] {
        process->deleteLater();
        if (process != m_copyLook)
            return;
        m_copyLook = nullptr;
        // A search that finds nothing leaves m_copyStart empty but still frees the OK button; the
        // note then says that the key frame could not be found.
        m_copyStart = keyFrameBefore(process->readAllStandardOutput(), start);
        okButton()->setEnabled(problem().isEmpty());
        m_copyNote->setText(
            m_copyStart ? QStringLiteral("ℹ  A stream copy starts at a key frame: this one %1 "
                                         "(%2).")
                              .arg(copyStartText(start, *m_copyStart), trimClock(*m_copyStart))
                        : QStringLiteral("ℹ  A stream copy starts at a key frame: this one starts "
                                         "at the key frame before the start, which could not be "
                                         "found."));
    };
    connect(process, &QProcess::finished, this, answered);
    // Without this a missing ffprobe would leave m_copyLook set and OK disabled for good, since
    // finished() doesn't follow a failed start.
    connect(process, &QProcess::errorOccurred, this, [answered](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            answered();
    });
    process->start(toolProgram(m_ffprobePath), keyFrameProbeArgs(m_source, start));
}

void TrimDialog::grabStrip()
{
    // One run for the whole strip: starting ffmpeg costs more than a key frame's decoding.
    auto *process = toolProcess(this);
    m_helpers << process;
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        const QImage strip = QImage::fromData(process->readAllStandardOutput(), "PPM");
        // The frames arrive side by side in one picture: eight of 160 pixels make 1280, and frame
        // 3, counted from 0, begins at 480. An unreadable picture is null and leaves the views
        // black.
        const int width = strip.width() / int(m_strip.size());
        for (int i = 0; i < m_strip.size() && !strip.isNull(); ++i)
            m_strip.at(i)->setImage(strip.copy(i * width, 0, width, strip.height()));
    });
    process->start(toolProgram(m_ffmpegPath),
                   stripArgs(m_source,
                             stripTimes(m_info.duration, STRIP_FRAMES),
                             STRIP_WIDTH,
                             m_info.video ? &*m_info.video : nullptr));
}

void TrimDialog::readWaveform()
{
    auto *process = toolProcess(this);
    m_helpers << process;
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        // Asks for as many peaks as the playhead's frame is wide; the view spreads them over
        // whatever width it has. Only a file without a picture comes here, so m_waveform exists.
        m_waveform->setPeaks(waveformPeaks(process->readAllStandardOutput(), FRAME_WIDTH));
    });
    process->start(toolProgram(m_ffmpegPath), waveformArgs(m_source));
}

void TrimDialog::play()
{
    if (!problem().isEmpty())
        return;
    // One player at a time: an earlier one is stopped before m_player is replaced.
    stopPlaying();
    // ffplay takes a start and a length, not an end: a part from 12.5 to 20 becomes -ss 12.500 -t
    // 7.500. Without -autoexit it would stay open after the last frame, and the buttons would not
    // change back.
    QStringList args = {QStringLiteral("-autoexit"),
                        QStringLiteral("-ss"),
                        QString::number(m_range.start, 'f', 3),
                        QStringLiteral("-t"),
                        QString::number(m_range.length(), 'f', 3)};
    if (m_info.video)
        args << QStringLiteral("-window_title") << QStringLiteral("Kettlereel: the part");
    else
        args << QStringLiteral("-nodisp");
    // An absolute path also keeps a file name that begins with a dash from being read as an
    // option.
    args << QFileInfo(m_source).absoluteFilePath();
    auto *process = new QProcess(this);
    // Set before the start, because playerEnded() compares against it to tell the current player
    // from an older one.
    m_player = process;
    m_play->setEnabled(false);
    m_stop->setEnabled(true);
    startFfplay(process,
                this,
                m_ffmpegPath,
                args,
                [this, process](bool notFound, const QString &soundFailure) {
                    playerEnded(process, notFound, soundFailure);
                });
}

// Also called when nothing is playing, as on closing the dialog. With m_player null, a stopped
// process whose end is reported later is only deleted by playerEnded().
void TrimDialog::stopPlaying()
{
    if (m_player)
        stopChild(m_player);
    m_player = nullptr;
    m_play->setEnabled(true);
    m_stop->setEnabled(false);
}

void TrimDialog::playerEnded(QProcess *process, bool notFound, const QString &soundFailure)
{
    process->deleteLater();
    // A play stopped, or replaced by a newer one, ends quietly.
    if (process != m_player)
        return;
    // Reached when the current player ends by itself or can't be run. A warning about the sound
    // shares the label of the range's problems, so it stays until updateTimes() next writes there.
    m_player = nullptr;
    m_play->setEnabled(true);
    m_stop->setEnabled(false);
    if (notFound)
        messageBox(this,
                   BoxKind::Error,
                   QStringLiteral("ffplay not found"),
                   QStringLiteral("ffplay is required to play the part.\nInstall ffmpeg (which "
                                  "includes ffplay) or set the path in Settings."));
    else if (!soundFailure.isEmpty())
        m_problem->setText(
            QStringLiteral("⚠  The part played without sound: no sound device could be opened."));
}
