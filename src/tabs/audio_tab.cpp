/*
 * Turns videos or audio files into sound files in a chosen format by building one ffmpeg command
 * per source. The constructor lays out the form by calling BatchTab's row builders in order, and
 * BatchTab then runs the whole batch, calling back here for file names, arguments and size
 * estimates. Both combo boxes store a row number, which is the index into the two static lists, so
 * the lists and the boxes stay in step. The format, rate and strip check are read from the widgets
 * on each call, and the trim, join and volume settings are applied by BatchTab on top of these
 * arguments.
 */
#include "audio_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/media/media_probe.h"
#include "core/media/video_args.h"

#include <QCheckBox>
#include <QComboBox>

// The position here is what the format box stores for a row. Two other places depend on the
// contents: isWav() compares the extension with "wav", and outputBytes() looks for "pcm_s24le" to
// choose 3 bytes a sample instead of 2, so a WAV entry of another depth needs a change there.
const QList<AudioTab::Format> AudioTab::AUDIO_FORMATS = {
    {QStringLiteral("WAV  (PCM 16-bit — universal)"),
     QStringLiteral("wav"),
     {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
    {QStringLiteral("WAV  (PCM 24-bit — high quality)"),
     QStringLiteral("wav"),
     {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}},
    {QStringLiteral("MP3  (192k)"),
     QStringLiteral("mp3"),
     {QStringLiteral("-c:a"),
      QStringLiteral("libmp3lame"),
      QStringLiteral("-b:a"),
      QStringLiteral("192k")}},
    {QStringLiteral("MP3  (320k)"),
     QStringLiteral("mp3"),
     {QStringLiteral("-c:a"),
      QStringLiteral("libmp3lame"),
      QStringLiteral("-b:a"),
      QStringLiteral("320k")}},
    {QStringLiteral("AAC  (128k)"),
     QStringLiteral("aac"),
     {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k")}},
    {QStringLiteral("AAC  (256k)"),
     QStringLiteral("aac"),
     {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k")}},
    {QStringLiteral("FLAC (lossless)"),
     QStringLiteral("flac"),
     {QStringLiteral("-c:a"), QStringLiteral("flac")}},
    {QStringLiteral("M4A  (AAC in container)"),
     QStringLiteral("m4a"),
     {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k")}},
};

// Row 0 is a label, not a number: code that uses a rate first checks that the row is above 0. The
// other rows must stay plain integers, because they go to ffmpeg's -ar as they stand and
// outputBytes() parses them.
const QStringList AudioTab::SAMPLE_RATES = {
    QStringLiteral("(keep original)"),
    QStringLiteral("22050"),
    QStringLiteral("44100"),
    QStringLiteral("48000"),
    QStringLiteral("96000"),
};

static BatchTexts audioTexts()
{
    BatchTexts texts;
    texts.noFolder = QStringLiteral("Please select a folder.");
    texts.status = QStringLiteral("Processing: %1");
    texts.complete = QStringLiteral("✅  Audio processing complete.");
    return texts;
}

// The order of the calls is also an order of needs: addSourceRows() asks which modes exist,
// addTrimRow() listens to the file picker, and addJoinRows() to the folder picker and the
// subfolders check.
AudioTab::AudioTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::A, audioTexts())
{
    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Batch, QStringLiteral("Batch folder")}},
               12,
               4);
    addSourceRows(mediaFileTypes(MediaKind::AudioSource), {}, 5);
    addTrimRow(5);
    addJoinRows(5);
    addOutputRow(5, false);
    addSeparator(8);

    auto *formatRow = new LabelledRow(this, QStringLiteral("Output format:"));
    m_formatBox = formatRow->place(new QComboBox(formatRow));
    for (int row = 0; row < AUDIO_FORMATS.size(); ++row)
        m_formatBox->addItem(AUDIO_FORMATS.at(row).label, row);
    m_formatBox->setMinimumWidth(charWidth(m_formatBox, 36) + 24);
    addRow(formatRow, 5, 5);

    auto *rateRow = new LabelledRow(this, QStringLiteral("Sample rate:"));
    m_rateBox = rateRow->place(new QComboBox(rateRow));
    for (int row = 0; row < SAMPLE_RATES.size(); ++row)
        m_rateBox->addItem(SAMPLE_RATES.at(row), row);
    m_rateBox->setMinimumWidth(charWidth(m_rateBox, 18) + 24);
    addRow(rateRow, 5, 5);

    auto *stripRow = new LabelledRow(this, QString());
    m_stripVideo = stripRow->place(
        new QCheckBox(QStringLiteral("Extract audio only (strip video stream)"), stripRow));
    m_stripVideo->setChecked(true);
    addRow(stripRow, 5, 5);

    auto *volumeRow = new LabelledRow(this, QString());
    volumeRow->place(makeEvenVolumeCheck(volumeRow));
    addRow(volumeRow, 5, 5);

    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Start"), 200, 2);
    addLog(10);
}

const AudioTab::Format &AudioTab::format() const
{
    return AUDIO_FORMATS.at(m_formatBox->currentData().toInt());
}

// With MP3 192k, 44100 and the strip check ticked, in.mp4 gives: -y -i in.mp4 -vn -c:a libmp3lame
// -b:a 192k -ar 44100 and then the output, before withSourceTags() works on the list. The output
// goes last because ffmpeg applies options to the file that follows them.
QPair<QStringList, QString> AudioTab::buildArgs(const QString &src, const QString &out) const
{
    const Format &chosen = format();
    QStringList args = {QStringLiteral("-y"), QStringLiteral("-i"), src};
    if (m_stripVideo->isChecked())
        args << QStringLiteral("-vn");
    args << chosen.codecArgs;
    // The first row keeps the source's rate.
    if (const int rate = m_rateBox->currentData().toInt(); rate > 0)
        args << QStringLiteral("-ar") << SAMPLE_RATES.at(rate);
    return {withSourceTags(args << out,
                           false,
                           m_stripVideo->isChecked() ? OutputKind::Sound : OutputKind::Video),
            chosen.extension};
}

// Has to name every setting that changes the output, since BatchTab keys its "already done" test
// on this text: a setting missing here would let files made with another value be skipped.
QString AudioTab::recipe() const
{
    const int rate = m_rateBox->currentData().toInt();
    return QStringLiteral("audio=%1 %2\nsample_rate=%3\nvideo_stripped=%4")
        .arg(format().extension,
             format().codecArgs.join(u' '),
             rate > 0 ? SAMPLE_RATES.at(rate) : QStringLiteral("kept"),
             QString::number(int(m_stripVideo->isChecked())));
}

bool AudioTab::isWav() const
{
    return format().extension == QLatin1String("wav");
}

// Only a WAV's size can be told beforehand, so other formats, and sources without a readable
// report or sound, give no estimate and Start's space check passes over them.
std::optional<qint64> AudioTab::outputBytes(const MediaInfo &info) const
{
    if (!info.ok() || !info.audio || !isWav())
        return std::nullopt;
    const int chosenRate = m_rateBox->currentData().toInt();
    const int rate = chosenRate > 0 ? SAMPLE_RATES.at(chosenRate).toInt() : info.audio->sampleRate;
    const bool wide = format().codecArgs.contains(QStringLiteral("pcm_s24le"));
    MediaInfo kept = info;
    // A trimmed or joined output is not as long as its source, so the length is replaced in a copy
    // of the report before the size is worked out.
    kept.duration = outputLength(info);
    return pcmWavBytes(kept, rate, wide ? 3 : 2);
}

QString AudioTab::nothingFoundText() const
{
    return QStringLiteral("No media files found.");
}

// For clip.mp4 and an MP3 format the name is clip_audio.mp3. The extension is copied into the
// function, which may run on a pool thread where the combo box must not be touched.
BatchTab::OutputNamer AudioTab::outputNamer() const
{
    return [extension = format().extension](const QString &src) {
        return fileStem(baseName(src)) + QStringLiteral("_audio.") + extension;
    };
}
