/*
 * Builds the form for compressing videos and sounds with ffmpeg and turns its settings into a job
 * for each source it is given. encoding() reads the form, batchEncoding() adjusts the codec for
 * even volume, and buildArgs() writes the ffmpeg command for one pass. Under a size limit,
 * sizeRequest() describes a file and planSize() tells whether and how it fits; refuseSources(),
 * soundNote() and makeJob() all take this path, so what is refused, announced and run rests on the
 * same sums. Those methods take the limit from m_batchLimit, not from the widgets, whereas
 * quality, preset and codec come from the form as it stands at the call.
 */
#include "compress_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/jobs/progress.h"
#include "core/media/video_args.h"
#include "core/prefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QSlider>

// The order matters: the drop-down stores row numbers as item data, and encoding() uses them to
// index this list.
const QStringList CompressTab::PRESETS = Prefs::presets();

// The codecs are Prefs::audioCodecs(), in its order.
const QList<QPair<QString, QString>> CompressTab::AUDIO_OPTS = {
    {QStringLiteral("PCM 16-bit (DaVinci safe — larger file)"), QStringLiteral("pcm_s16le")},
    {QStringLiteral("AAC (smaller file)"), QStringLiteral("aac")},
    {QStringLiteral("Copy (no change)"), QStringLiteral("copy")},
};

// None stays first because a combo box selects its first item by itself, and the constructor hides
// the custom box to match that. The item data holds the enumerator, not the row, so the other rows
// can be moved.
const QList<QPair<SizeLimitChoice, QString>> CompressTab::SIZE_LIMITS = {
    {SizeLimitChoice::None, QStringLiteral("None")},
    {SizeLimitChoice::Chat, QStringLiteral("16 MB (chat)")},
    {SizeLimitChoice::Email, QStringLiteral("Email (25 MB limit)")},
    {SizeLimitChoice::Mb100, QStringLiteral("100 MB")},
    {SizeLimitChoice::Custom, QStringLiteral("Custom…")},
};

// These must equal the codec strings in AUDIO_OPTS letter for letter: batchEncoding(),
// sizeRequest() and soundNote() compare the chosen codec with them.
static const QString PCM_CODEC = QStringLiteral("pcm_s16le");
static const QString COPY_CODEC = QStringLiteral("copy");
static const QString AAC_CODEC = QStringLiteral("aac");
// What ffmpeg's AAC encoder takes for stereo when it is given no bitrate.
constexpr qint64 DEFAULT_AAC_BITRATE = 128000;

// A sound's cover picture that the MP4 layout holds as it is (JPEG, PNG or BMP) and whose size
// is known, so a size limit counts it: it is copied. Nothing for any other, which is left out.
static const CoverPicture *keptCover(const MediaInfo &info)
{
    static const QStringList MP4_COVERS = {QStringLiteral("mjpeg"),
                                           QStringLiteral("png"),
                                           QStringLiteral("bmp")};
    if (info.video || !info.audio || !info.cover || info.cover->bytes <= 0
        || !MP4_COVERS.contains(info.cover->codec))
        return nullptr;
    // The pointer leads into the caller's MediaInfo, so it must not be kept longer than that
    // report.
    return &*info.cover;
}

// A free function, because the result goes to the base class constructor, which runs before the
// tab's own members exist.
static BatchTexts compressTexts()
{
    BatchTexts texts;
    texts.noFiles = QStringLiteral("Please browse and select some files first.");
    texts.checkMissing = true;
    texts.noFolder = QStringLiteral("Please select a source folder.");
    texts.started = QStringLiteral("\n▶  %1\n   → %2\n");
    texts.status = QStringLiteral("Compressing: %1");
    texts.done = QStringLiteral("\n✅  Done: %1\n");
    texts.failed = QStringLiteral("\n❌  Failed: %1\n");
    texts.complete = QStringLiteral("✅  All files compressed.");
    texts.cancelLine = true;
    return texts;
}

// Rows appear in the order in which they are added here, so moving a block moves it on screen. The
// signals are connected after the first values are set, so the slots don't run on a half-built
// form.
CompressTab::CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::B, compressTexts())
{
    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Multi, QStringLiteral("Select files (2–3)")},
                {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
               12,
               4);
    addSourceRows(VIDEO_TYPES, QStringLiteral("Select video files (Ctrl+click for multiple)"), 4);
    addTrimRow(4);
    addJoinRows(4);
    addOutputRow(4, true);
    addSeparator(8);

    // encoding() reads this field, not the slider. It is set by hand here because
    // updateCrfLabel(), which keeps it in step later, isn't connected yet.
    m_quality = m_prefs.defaultCrf();
    auto *qualityRow = new LabelledRow(this, QStringLiteral("Quality (CRF):"));
    m_crfSlider = qualityRow->add(new QSlider(Qt::Horizontal, qualityRow));
    // The CRF scale of x264 for 8-bit video: 0 is lossless and 51 the worst.
    m_crfSlider->setRange(0, 51);
    m_crfSlider->setValue(m_quality);
    qualityRow->gap(6);
    m_crfLabel = qualityRow->place(new QLabel(qualityRow));
    m_crfLabel->setFixedWidth(charWidth(m_crfLabel, 4));
    m_crfLabel->setNum(m_quality);
    qualityRow->gap(8);
    qualityRow->place(
        new QLabel(QStringLiteral("(lower = better quality, bigger file)"), qualityRow));
    qualityRow->gap(8);
    connect(m_crfSlider, &QSlider::valueChanged, this, &CompressTab::updateCrfLabel);
    addRow(qualityRow, 4, 4);

    auto *presetRow = new LabelledRow(this, QStringLiteral("Speed preset:"));
    m_presetBox = presetRow->place(new QComboBox(presetRow));
    // The row goes in as item data, which encoding() turns back into the preset's name through
    // PRESETS.
    for (int row = 0; row < PRESETS.size(); ++row)
        m_presetBox->addItem(PRESETS.at(row), row);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 14) + 24);
    m_presetBox->setCurrentIndex(presetIndex(m_prefs.defaultPreset()));
    addRow(presetRow, 4, 4);

    auto *audioRow = new LabelledRow(this, QStringLiteral("Audio codec:"));
    m_audioBox = audioRow->place(new QComboBox(audioRow));
    // Shows the first half of each pair and stores the row, so the wording can change without
    // touching the codec that encoding() looks up.
    for (int row = 0; row < AUDIO_OPTS.size(); ++row)
        m_audioBox->addItem(AUDIO_OPTS.at(row).first, row);
    m_audioBox->setMinimumWidth(charWidth(m_audioBox, 28) + 24);
    m_audioBox->setCurrentIndex(audioIndex(m_prefs.defaultAudio()));
    audioRow->gap(16);
    audioRow->place(
        makeEvenVolumeCheck(audioRow, QStringLiteral("\nA copied sound is encoded as AAC for it.")));
    addRow(audioRow, 4, 4);

    auto *limitRow = new LabelledRow(this, QStringLiteral("Size limit:"));
    m_limitBox = limitRow->place(new QComboBox(limitRow));
    // Stores the enumerator as an int, which sizeLimit() casts back.
    for (const auto &[choice, text] : SIZE_LIMITS)
        m_limitBox->addItem(text, int(choice));
    m_limitBox->setMinimumWidth(charWidth(m_limitBox, 20) + 24);
    limitRow->gap(8);
    m_customLimit = limitRow->place(new QDoubleSpinBox(limitRow));
    m_customLimit->setRange(0.1, 100000);
    m_customLimit->setDecimals(1);
    m_customLimit->setValue(10);
    m_customLimit->setSuffix(QStringLiteral(" MB"));
    m_customLimit->setMinimumWidth(charWidth(m_customLimit, 10) + 24);
    m_customLimit->setAccessibleName(QStringLiteral("Custom size limit"));
    // Hidden by hand because the box starts on “None” and showCustomLimit() runs only once the
    // selection changes.
    m_customLimit->hide();
    // Paragraphs only: the tip wraps its own lines, though never inside the unit's definition.
    const QString limitTip = QStringLiteral(
        "The compressed file is never larger than this (1\u00a0MB\u00a0=\u00a01,000,000\u00a0"
        "bytes).\n"
        "A video that fits at the chosen quality is kept at it; a larger one is encoded again, "
        "in two passes, to just fit.\n"
        "Email: a 25 MB mail carries a file of about 18 MB, as attachments grow by a third on "
        "the way.");
    new Tooltip(m_limitBox, limitTip);
    new Tooltip(m_customLimit, limitTip);
    connect(m_limitBox, &QComboBox::currentIndexChanged, this, &CompressTab::showCustomLimit);
    addRow(limitRow, 4, 4);

    auto *privacyRow = new LabelledRow(this);
    m_removeLocationCheck = privacyRow->place(makeRemoveLocationCheck(privacyRow));
    addRow(privacyRow, 4, 4);

    addRenameRows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.mp4"));
    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Start Compress"), 200, 2);
    addLog(8);
}

// Finds the row of a saved preset. indexOf() gives -1 for a name that isn't in the list, such as
// one from an edited settings file, and the fallback's row is taken instead of leaving the box
// with nothing selected, which encoding() would read as row 0.
int CompressTab::presetIndex(const QString &preset)
{
    const int row = int(PRESETS.indexOf(preset));
    return row >= 0 ? row : int(PRESETS.indexOf(QString::fromUtf8(Prefs::DEFAULT_PRESET.fallback)));
}

// Works like presetIndex(), but has to search by hand because the codec is the second half of each
// pair. An unknown codec gives -1 from the first search and then the fallback's row from the
// second.
int CompressTab::audioIndex(const QString &codec)
{
    const auto rowOf = [](const QString &value) {
        for (int row = 0; row < AUDIO_OPTS.size(); ++row) {
            if (AUDIO_OPTS.at(row).second == value)
                return row;
        }
        return -1;
    };
    const int row = rowOf(codec);
    return row >= 0 ? row : rowOf(QString::fromUtf8(Prefs::DEFAULT_AUDIO.fallback));
}

// Takes over only the defaults that are present, so an absent one leaves the user's choice on the
// form alone. Moving the slider also fires updateCrfLabel(), which carries the new value to
// m_quality and the label.
void CompressTab::applyDefaults(const SavedDefaults &defaults)
{
    BatchTab::applyDefaults(defaults);
    if (defaults.crf)
        m_crfSlider->setValue(*defaults.crf);
    if (defaults.preset)
        m_presetBox->setCurrentIndex(presetIndex(*defaults.preset));
    if (defaults.audio)
        m_audioBox->setCurrentIndex(audioIndex(*defaults.audio));
}

void CompressTab::updateCrfLabel()
{
    m_quality = m_crfSlider->value();
    m_crfLabel->setNum(m_quality);
}

// The form as the user set it, before any change for even volume or a size limit. The audio
// bitrate of 0 means that none is asked for, and buildArgs() then leaves out “-b:a”; makeJob()
// fills it in when a plan calls for it.
CompressTab::Encoding CompressTab::encoding() const
{
    return {m_quality,
            PRESETS.at(m_presetBox->currentData().toInt()),
            AUDIO_OPTS.at(m_audioBox->currentData().toInt()).second,
            0,
            m_removeLocationCheck->isChecked()};
}

// Writes the ffmpeg command for one pass over one source. A source without a readable report takes
// the video path, as only a good report can show that there is sound and no picture. Options stand
// between input and output because ffmpeg applies them to the output file that follows them.
QStringList CompressTab::buildArgs(const Encoding &encoding,
                                   const QString &inPath,
                                   const QString &outPath,
                                   const EncodePass &pass) const
{
    const MediaInfo *info = sourceReport(inPath);
    // A sound without a moving picture stays a sound, with its cover: a cover is a still that
    // music players show, and encoded as a video (H.264) it is one that MP4 can't store. There
    // is no picture to encode, so no passes either.
    if (info && info->ok() && info->audio && !info->video) {
        // Once a “-map” is given, ffmpeg takes the mapped streams and no others: the first sound
        // here, and the cover only if it is mapped as well.
        QStringList args = {QStringLiteral("-y"),
                            QStringLiteral("-i"),
                            inPath,
                            QStringLiteral("-map"),
                            QStringLiteral("0:a:0")};
        // The index counts all streams of the file, not just pictures, so it is written as “0:2”
        // and not as “0:v:2”.
        if (const CoverPicture *cover = keptCover(*info))
            args << QStringLiteral("-map") << QStringLiteral("0:%1").arg(cover->index)
                 << QStringLiteral("-c:v") << QStringLiteral("copy");
        args << QStringLiteral("-c:a") << encoding.audioCodec;
        // Whole kilobits, rounded down so that the sound never asks for more than was planned:
        // 128000 gives “128k” and 95900 gives “95k”.
        if (encoding.audioBitrate > 0)
            args << QStringLiteral("-b:a")
                 << QStringLiteral("%1k").arg(encoding.audioBitrate / 1000);
        return trimmed(withSourceTags(args << outPath, encoding.removeLocation, OutputKind::Sound));
    }
    QStringList args = {QStringLiteral("-y"),
                        QStringLiteral("-i"),
                        inPath,
                        QStringLiteral("-c:v"),
                        QStringLiteral("libx264")};
    // Only the second pass aims at a size, so it takes a bitrate in bits per second. The other
    // steps encode at the chosen quality and ignore pass.videoBitrate.
    if (pass.step == EncodePass::Step::Second)
        args << QStringLiteral("-b:v") << QString::number(pass.videoBitrate);
    else
        args << QStringLiteral("-crf") << QString::number(encoding.quality);
    args << QStringLiteral("-preset") << encoding.preset << QStringLiteral("-c:a")
         << encoding.audioCodec;
    if (encoding.audioBitrate > 0)
        args << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(encoding.audioBitrate / 1000);
    // 8-bit 4:2:0 is what ordinary players can decode; without it x264 would keep a source's 4:2:2
    // or 10-bit format where it can.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    QString output = outPath;
    switch (pass.step) {
    case EncodePass::Step::Crf:
        break;
    case EncodePass::Step::First:
        // The first pass is the plain encode itself, kept when it fits: x264 must not take the
        // quicker settings that it would otherwise use while it only gathers statistics.
        args << QStringLiteral("-pass") << QStringLiteral("1") << QStringLiteral("-fastfirstpass")
             << QStringLiteral("0") << QStringLiteral("-passlogfile") << pass.passLog;
        break;
    case EncodePass::Step::Statistics:
        // At the same quality, so the statistics are those of the encode that didn't fit; the
        // picture itself is thrown away.
        args << QStringLiteral("-pass") << QStringLiteral("1") << QStringLiteral("-passlogfile")
             << pass.passLog << QStringLiteral("-an") << QStringLiteral("-f")
             << QStringLiteral("null");
        // The null format writes no file, but ffmpeg still wants an output name. Using the null
        // device also keeps outPath untouched by this pass.
        output = QProcess::nullDevice();
        break;
    case EncodePass::Step::Second:
        args << QStringLiteral("-pass") << QStringLiteral("2") << QStringLiteral("-passlogfile")
             << pass.passLog;
        break;
    }
    // Every pass takes the same picture: the statistics must be those of what is encoded.
    args = withSourceTags(args << output, encoding.removeLocation, OutputKind::Video);
    // Tone mapping needs the report on the picture, so a source without one keeps its arguments as
    // they are.
    return trimmed(info && info->video ? toneMappedArgs(args, *info->video) : args);
}

SizeLimit CompressTab::sizeLimit() const
{
    return {SizeLimitChoice(m_limitBox->currentData().toInt()), m_customLimit->value()};
}

// Shows the number box for “Custom…” alone. The focus moves there only when the user is at the
// drop-down, so a change made by code doesn't pull the cursor away from another field.
void CompressTab::showCustomLimit()
{
    const bool custom = sizeLimit().choice == SizeLimitChoice::Custom;
    m_customLimit->setVisible(custom);
    if (custom && m_limitBox->hasFocus())
        m_customLimit->setFocus();
}

// Describes one source to planSize() and smallestLimit(): the limit in bytes, the length of the
// output, whether there is a picture, and what happens to the sound. It must follow the choices
// that makeJob() encodes with, or the sums would be for another file.
SizeRequest CompressTab::sizeRequest(const MediaInfo &info, qint64 limit) const
{
    SizeRequest request;
    request.limit = limit;
    request.duration = outputLength(info);
    request.hasVideo = info.video.has_value();
    // A sound whose bitrate the source doesn't tell can't be counted, so it is encoded as AAC
    // like PCM, which would never fit. A join's sound comes out of its graph, never copied, and
    // is there if any of its files has one.
    const JoinPlan *join = batchJoin();
    // Reading info.audio in the second branch is sound only because of this order: without a join,
    // the first test has already caught a source that has none.
    if (join ? !join->sound : !info.audio)
        request.sound = SoundPlan::None;
    else if (!join && batchEncoding().audioCodec == COPY_CODEC && info.audio->bitRate > 0)
        request.sound = SoundPlan::Copy;
    else
        request.sound = SoundPlan::Aac;
    // A join copies neither sound nor cover, so both amounts stay at zero for it.
    request.copiedAudioBitrate = info.audio && !join ? info.audio->bitRate : 0;
    if (const CoverPicture *cover = join ? nullptr : keptCover(info))
        request.copiedBytes = cover->bytes;
    return request;
}

// Checks the whole batch before it starts and returns one message, or nothing when there is no
// limit or no file is known to be too long.
std::optional<BatchTab::Refusal> CompressTab::refuseSources(const QStringList &sources) const
{
    const std::optional<qint64> limit = m_batchLimit.bytes();
    if (!limit)
        return std::nullopt;
    // One box for the batch: it names the file that needs the most, whose limit fits them all.
    QString worst;
    qint64 needed = 0;
    double duration = 0;
    int tooSmall = 0;
    for (const QString &source : sources) {
        const MediaInfo *info = sourceReport(source);
        // A file whose length can't be read is passed over here, so it doesn't hold up the others;
        // makeJob() gives it a FailedJob with the reason. The negated comparison also catches a
        // length that is NaN.
        if (!info || !info->ok() || !(info->duration > 0))
            continue;
        const SizeRequest request = sizeRequest(*info, *limit);
        if (planSize(request))
            continue;
        ++tooSmall;
        // Keeps the largest need seen so far. If three files need 30, 80 and 50 MB, the second is
        // named, needed ends at 80 MB, and the text speaks of 2 other files.
        if (const qint64 smallest = smallestLimit(request); smallest > needed) {
            worst = source;
            needed = smallest;
            duration = outputLength(*info);
        }
    }
    if (tooSmall == 0)
        return std::nullopt;
    QString text = tooLongText(baseName(worst), duration);
    if (tooSmall == 2)
        text += QStringLiteral("\n\nAnother file of this batch doesn't fit this limit either; %1 "
                               "fits both.")
                    .arg(mbText(needed));
    else if (tooSmall > 2)
        text += QStringLiteral("\n\n%1 other files of this batch don't fit this limit either; %2 "
                               "fits them all.")
                    .arg(tooSmall - 1)
                    .arg(mbText(needed));
    text += waysToFitText(needed);
    return Refusal{QStringLiteral("Size limit too small"), text};
}

// About as long as a person would say it: "about 2 minutes", "about 40 seconds".
static QString roughLength(double seconds)
{
    // Rounds down, so the text doesn't promise more than fits: 170 seconds give “about 2 minutes”,
    // 119 give “about 1 minute” and 47 give “about 40 seconds”. Anything under 10 seconds is shown
    // as 10.
    if (seconds >= 120)
        return QStringLiteral("about %1 minutes").arg(int(seconds / 60));
    if (seconds >= 60)
        return QStringLiteral("about 1 minute");
    return QStringLiteral("about %1 seconds").arg(std::max(10, int(seconds / 10) * 10));
}

// Explains the refusal with two lengths for the same limit: what it holds at a watchable bitrate,
// and what it holds at the lowest bitrates allowed.
QString CompressTab::tooLongText(const QString &name, double duration) const
{
    const qint64 limit = m_batchLimit.bytes().value_or(0);
    // An email's 25 MB is the mail's size, not the file's: the file takes about 18 of them.
    const QString holder = m_batchLimit.choice == SizeLimitChoice::Email
                               ? QStringLiteral("an email of 25 MB, which carries a file of %1,")
                                     .arg(mbText(limit))
                               : QStringLiteral("a file of %1").arg(mbText(limit));
    const double watchable = lengthThatFits(limit, WATCHABLE_VIDEO_BITRATE, WATCHABLE_AUDIO_BITRATE);
    const double lowest = lengthThatFits(limit, VIDEO_FLOOR_BITRATE, MIN_AAC_BITRATE);
    // All five texts go into a single arg() call, which fills the places in one go. With chained
    // calls, a file name containing “%2” would itself be filled in.
    QString text = QStringLiteral("“%1” lasts %2, more than %3 can hold. At a quality that looks "
                                  "fine on a phone, it holds %4 of video; even with the picture "
                                  "breaking up into blocks, no more than %5.")
                       .arg(name,
                            clockText(duration),
                            holder,
                            roughLength(watchable),
                            roughLength(lowest));
    return text;
}

QString CompressTab::waysToFitText(qint64 needed) const
{
    QString text = QStringLiteral(
        "\n\nTo send it:\n• a shorter part: in “Single file” mode, “✂  Choose "
        "the part…” keeps only the part you choose;");
    // Left out when this limit is the one that was just refused.
    if (m_batchLimit.choice != SizeLimitChoice::Mb100)
        text += QStringLiteral("\n• the “100 MB” limit, which holds %1 of video at that "
                               "quality;")
                    .arg(roughLength(lengthThatFits(100 * BYTES_PER_MB,
                                                    WATCHABLE_VIDEO_BITRATE,
                                                    WATCHABLE_AUDIO_BITRATE)));
    text += QStringLiteral("\n• a “Custom…” limit of at least %1, which takes the whole of it.")
                .arg(mbText(needed));
    return text;
}

// Joins the notes on picture and sound, with a line break only when there are two, so a single
// note leaves no empty line.
QString CompressTab::sourceNote(const QString &source) const
{
    const MediaInfo *info = sourceReport(source);
    const QString toneMap = info && info->video ? toneMapNote(hdrKind(*info->video)) : QString();
    const QString sound = soundNote(info);
    return toneMap.isEmpty() || sound.isEmpty() ? toneMap + sound : toneMap + u'\n' + sound;
}

// Tells the user when the sound will differ from what the form says, and returns nothing when it
// won't. It compares against encoding(), the user's own choice, because batchEncoding() has
// already swapped a copied sound for AAC.
QString CompressTab::soundNote(const MediaInfo *info) const
{
    if (!info || !info->audio || !info->ok())
        return {};
    const std::optional<qint64> limit = m_batchLimit.bytes();
    const std::optional<SizePlan> plan = limit ? planSize(sizeRequest(*info, *limit))
                                               : std::nullopt;
    const bool limitedAac = plan && plan->sound == SoundPlan::Aac;
    const QString bitrate = limitedAac ? QStringLiteral("%1 kbit/s").arg(plan->audioBitrate / 1000)
                                       : QString();
    const QString codec = encoding().audioCodec;
    // Comes before the test for a limited sound because this note is due without a size limit too;
    // the bitrate is added only when a plan has fixed one.
    if (evensVolume() && codec == COPY_CODEC)
        return limitedAac ? QStringLiteral("ℹ  A copied sound can't be evened out: it is encoded "
                                           "as AAC at %1.")
                                .arg(bitrate)
                          : QStringLiteral("ℹ  A copied sound can't be evened out: it is encoded "
                                           "as AAC.");
    if (!limitedAac)
        return {};
    if (codec == PCM_CODEC)
        return QStringLiteral("ℹ  PCM sound can't be held to a size limit: it is encoded as AAC at "
                              "%1.")
            .arg(bitrate);
    if (codec == COPY_CODEC)
        return QStringLiteral("ℹ  The sound's bitrate can't be read, so it can't be counted in the "
                              "size limit: it is encoded as AAC at %1.")
            .arg(bitrate);
    // The user chose AAC here, so only a bitrate below the usual one is worth a note: a plan of
    // 96000 is shown as 96 kbit/s, while 128000 says nothing.
    if (plan->audioBitrate < DEFAULT_AAC_BITRATE)
        return QStringLiteral("ℹ  To leave room for the picture within the size limit, the sound "
                              "is encoded at %1.")
            .arg(bitrate);
    return {};
}

// The settings that jobs are made from. sizeRequest(), makeJob() and recipe() all go through here,
// so the size sums, the command and the recipe name the same codec.
CompressTab::Encoding CompressTab::batchEncoding() const
{
    Encoding chosen = encoding();
    // A copied sound can't be made louder or quieter.
    if (evensVolume() && chosen.audioCodec == COPY_CODEC)
        chosen.audioCodec = AAC_CODEC;
    return chosen;
}

// Without a limit this is a single ffmpeg run. With one, the file is planned first and a
// SizeLimitJob gets a function that writes the command for whichever pass it needs. A file that
// can't be planned yields a FailedJob carrying the reason, not a null pointer.
Job *CompressTab::makeJob(const QString &source, const QString &out)
{
    const std::optional<qint64> limit = m_batchLimit.bytes();
    if (!limit) {
        const QStringList args = buildArgs(batchEncoding(), source, out, {});
        // The arguments are captured by value, so the function doesn't depend on this call's
        // locals still being there when the gain is known.
        return withEvenVolume(source, args, [this, args, out](std::optional<double> gainDb) {
            return ffmpegJob(args, out, gainDb);
        });
    }
    const MediaInfo *info = sourceReport(source);
    if (!info || !info->ok() || !(info->duration > 0))
        return new FailedJob(
            QStringLiteral("⚠  Its length could not be read%1, so it can't be fitted to a size "
                           "limit.")
                .arg(info && !info->ok() ? QStringLiteral(" (%1)").arg(info->error) : QString()));
    const SizeRequest request = sizeRequest(*info, *limit);
    const std::optional<SizePlan> plan = planSize(request);
    // The form was fine at Start; its sound may have changed since.
    if (!plan)
        return new FailedJob(QStringLiteral("⚠  It lasts %1; to fit it, the size limit must be at "
                                            "least %2.")
                                 .arg(clockText(request.duration), mbText(smallestLimit(request))));
    Encoding chosen = batchEncoding();
    // Here the plan overrules the form: PCM, or a copied sound of unknown bitrate, becomes AAC at
    // the planned bitrate. A plan to copy needs no change, as sizeRequest() asks for it only when
    // the codec is already “copy”.
    if (plan->sound == SoundPlan::Aac) {
        chosen.audioCodec = AAC_CODEC;
        chosen.audioBitrate = plan->audioBitrate;
    }
    // The form as it stands now holds for every pass of this job, and the gain too.
    const auto encodeFor = [this, chosen, source, out, plan = *plan](std::optional<double> gainDb) {
        // Only the pass differs between calls; codec, quality and gain are held by value. Two-pass
        // encoding relies on that, since the second pass uses statistics gathered with the first
        // one's settings.
        const auto argsFor = [this, chosen, source, out, gainDb](const EncodePass &pass) {
            return joined(withGain(buildArgs(chosen, source, out, pass), gainDb));
        };
        auto *job = new SizeLimitJob(m_prefs.ffmpegPath(), m_prefs.ffprobePath(), out, plan, argsFor);
        job->setRunProgress(jobProgress());
        job->expectJoined(joinedLength());
        return job;
    };
    return withEvenVolume(source, buildArgs(chosen, source, out, {}), encodeFor);
}

QString CompressTab::nothingFoundText() const
{
    return QStringLiteral("No video files found in that folder.");
}

// Writes the settings that shape the output as fixed lines of text, so two equal recipes mean
// equal settings. It takes the codec after the swap for even volume, and the limit in bytes, so a
// custom 100 MB reads the same as the “100 MB” choice: size_limit=100000000.
QString CompressTab::recipe() const
{
    const Encoding chosen = batchEncoding();
    const std::optional<qint64> limit = m_batchLimit.bytes();
    return QStringLiteral("crf=%1\npreset=%2\naudio=%3\nsize_limit=%4\nremove_location=%5")
        .arg(QString::number(chosen.quality),
             chosen.preset,
             chosen.audioCodec,
             limit ? QString::number(*limit) : QStringLiteral("none"),
             QString::number(int(chosen.removeLocation)));
}

// The name ends in .mp4 whatever the source's type, so clip.mov becomes clip_compressed.mp4. The
// function captures nothing and so doesn't depend on the tab.
BatchTab::OutputNamer CompressTab::outputNamer() const
{
    return [](const QString &src) {
        return fileStem(baseName(src)) + QStringLiteral("_compressed.mp4");
    };
}
