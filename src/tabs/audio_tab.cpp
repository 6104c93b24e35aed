#include "audio_tab.h"

#include <QCheckBox>
#include <QComboBox>

const FileTypes AudioTab::MEDIA_TYPES = {
    {QStringLiteral("Media files"),
     QStringLiteral("*.mov *.mp4 *.mkv *.avi *.m4v *.mp3 *.aac *.wav *.flac *.m4a")},
    {QStringLiteral("All files"), QStringLiteral("*.*")},
};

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

const QStringList AudioTab::SAMPLE_RATES = {
    QStringLiteral("(keep original)"),
    QStringLiteral("22050"),
    QStringLiteral("44100"),
    QStringLiteral("48000"),
    QStringLiteral("96000"),
};

const QStringList AudioTab::EXTENSIONS = {
    QStringLiteral(".mov"),
    QStringLiteral(".mp4"),
    QStringLiteral(".mkv"),
    QStringLiteral(".avi"),
    QStringLiteral(".m4v"),
    QStringLiteral(".mp3"),
    QStringLiteral(".aac"),
    QStringLiteral(".wav"),
    QStringLiteral(".flac"),
    QStringLiteral(".m4a"),
};

static BatchTexts audio_texts()
{
    BatchTexts texts;
    texts.no_folder = QStringLiteral("Please select a folder.");
    texts.status = QStringLiteral("Processing: %1");
    texts.complete = QStringLiteral("✅  Audio processing complete.");
    return texts;
}

AudioTab::AudioTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : BatchTab(parent, prefs, colours, std::move(status_cb), OutputRule::A, audio_texts())
{
    _add_mode_row({{SourceMode::Single, QStringLiteral("Single file")},
                   {SourceMode::Batch, QStringLiteral("Batch folder")}},
                  12,
                  4);
    _add_source_rows(MEDIA_TYPES, {}, 5);
    _add_output_row(5, false);
    _add_separator(8);

    auto *format_row = new LabelledRow(this, QStringLiteral("Output format:"));
    _format_box = format_row->place(new QComboBox(format_row));
    for (const Format &format : AUDIO_FORMATS)
        _format_box->addItem(format.label);
    _format_box->setMinimumWidth(char_width(_format_box, 36) + 24);
    format_row->stretch();
    _add_row(format_row, 5, 5);

    auto *rate_row = new LabelledRow(this, QStringLiteral("Sample rate:"));
    _rate_box = rate_row->place(new QComboBox(rate_row));
    _rate_box->addItems(SAMPLE_RATES);
    _rate_box->setMinimumWidth(char_width(_rate_box, 18) + 24);
    rate_row->stretch();
    _add_row(rate_row, 5, 5);

    auto *strip_row = new LabelledRow(this, QString());
    _strip_video = strip_row->place(
        new QCheckBox(QStringLiteral("Extract audio only (strip video stream)"), strip_row));
    _strip_video->setChecked(true);
    strip_row->stretch();
    _add_row(strip_row, 5, 5);

    _add_separator(8);
    _add_button_row(QStringLiteral("▶  Start"), 200, 2);
    _add_log(10);
}

const AudioTab::Format &AudioTab::_format() const
{
    for (const Format &format : AUDIO_FORMATS) {
        if (format.label == _format_box->currentText())
            return format;
    }
    return AUDIO_FORMATS.first();
}

QPair<QStringList, QString> AudioTab::_build_args(const QString &src, const QString &out) const
{
    const Format &format = _format();
    QStringList args = {QStringLiteral("-y"), QStringLiteral("-i"), src};
    if (_strip_video->isChecked())
        args << QStringLiteral("-vn");
    args << format.codec_args;
    if (_rate_box->currentIndex() > 0)
        args << QStringLiteral("-ar") << _rate_box->currentText();
    args << out;
    return {args, format.extension};
}

QString AudioTab::_nothing_found_text() const
{
    return QStringLiteral("No media files found.");
}

QString AudioTab::_output_name(const QString &src) const
{
    return file_stem(base_name(src)) + QStringLiteral("_audio.") + _format().extension;
}
