#include "compress_tab.h"

#include "core/prefs.h"

#include <QComboBox>
#include <QSlider>

const QStringList CompressTab::PRESETS = {
    QStringLiteral("ultrafast"),
    QStringLiteral("superfast"),
    QStringLiteral("veryfast"),
    QStringLiteral("faster"),
    QStringLiteral("fast"),
    QStringLiteral("medium"),
    QStringLiteral("slow"),
    QStringLiteral("slower"),
    QStringLiteral("veryslow"),
};

const QList<QPair<QString, QString>> CompressTab::AUDIO_OPTS = {
    {QStringLiteral("PCM 16-bit (DaVinci safe — larger file)"), QStringLiteral("pcm_s16le")},
    {QStringLiteral("AAC (smaller file)"), QStringLiteral("aac")},
    {QStringLiteral("Copy (no change)"), QStringLiteral("copy")},
};

static BatchTexts compress_texts()
{
    BatchTexts texts;
    texts.no_files = QStringLiteral("Please browse and select some files first.");
    texts.check_missing = true;
    texts.no_folder = QStringLiteral("Please select a source folder.");
    texts.started = QStringLiteral("\n▶  %1\n   → %2\n");
    texts.status = QStringLiteral("Compressing: %1");
    texts.done = QStringLiteral("\n✅  Done: %1\n");
    texts.failed = QStringLiteral("\n❌  Failed: %1\n");
    texts.complete = QStringLiteral("✅  All files compressed.");
    texts.cancel_line = true;
    return texts;
}

CompressTab::CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : BatchTab(parent, prefs, colours, std::move(status_cb), OutputRule::B, compress_texts())
{
    _add_mode_row({{SourceMode::Single, QStringLiteral("Single file")},
                   {SourceMode::Multi, QStringLiteral("Select files (2–3)")},
                   {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
                  12,
                  4);
    _add_source_rows(VIDEO_TYPES, QStringLiteral("Select video files (Ctrl+click for multiple)"), 4);
    _add_output_row(4, true);
    _add_separator(8);

    // A stored quality outside the slider's range is used as it stands until the slider moves.
    const Json crf = _prefs.get("default_crf", 23);
    _quality = crf.is_number() ? int(crf.get<double>()) : 23;
    auto *quality_row = new LabelledRow(this, QStringLiteral("Quality (CRF):"));
    _crf_slider = quality_row->add(new QSlider(Qt::Horizontal, quality_row));
    _crf_slider->setRange(0, 51);
    _crf_slider->setValue(_quality);
    quality_row->gap(6);
    _crf_label = quality_row->place(new QLabel(quality_row));
    _crf_label->setFixedWidth(char_width(_crf_label, 4));
    _crf_label->setNum(_quality);
    quality_row->gap(8);
    quality_row->place(
        new QLabel(QStringLiteral("(lower = better quality, bigger file)"), quality_row));
    quality_row->gap(8);
    connect(_crf_slider, &QSlider::valueChanged, this, &CompressTab::_update_crf_label);
    _add_row(quality_row, 4, 4);

    auto *preset_row = new LabelledRow(this, QStringLiteral("Speed preset:"));
    _preset_box = preset_row->place(new QComboBox(preset_row));
    _preset_box->addItems(PRESETS);
    _preset_box->setMinimumWidth(char_width(_preset_box, 14) + 24);
    const QString preset = _prefs.text("default_preset", QStringLiteral("medium"));
    _preset_box->setCurrentText(PRESETS.contains(preset) ? preset : QStringLiteral("medium"));
    preset_row->stretch();
    _add_row(preset_row, 4, 4);

    auto *audio_row = new LabelledRow(this, QStringLiteral("Audio codec:"));
    _audio_box = audio_row->place(new QComboBox(audio_row));
    for (const auto &option : AUDIO_OPTS)
        _audio_box->addItem(option.first);
    _audio_box->setMinimumWidth(char_width(_audio_box, 28) + 24);
    _audio_box->setCurrentText(
        _label_for(_prefs.text("default_audio", QStringLiteral("pcm_s16le"))));
    audio_row->stretch();
    _add_row(audio_row, 4, 4);

    _add_rename_rows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.mp4"));
    _add_separator(8);
    _add_button_row(QStringLiteral("▶  Start Compress"), 200, 2);
    _add_log(8);
}

QString CompressTab::_label_for(const QString &codec_value)
{
    for (const auto &option : AUDIO_OPTS) {
        if (option.second == codec_value)
            return option.first;
    }
    return AUDIO_OPTS.first().first;
}

void CompressTab::_update_crf_label()
{
    _quality = _crf_slider->value();
    _crf_label->setNum(_quality);
}

QStringList CompressTab::_build_args(const QString &in_path, const QString &out_path) const
{
    QString codec = QStringLiteral("pcm_s16le");
    for (const auto &option : AUDIO_OPTS) {
        if (option.first == _audio_box->currentText())
            codec = option.second;
    }
    return {QStringLiteral("-y"),
            QStringLiteral("-i"),
            in_path,
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-crf"),
            QString::number(_quality),
            QStringLiteral("-preset"),
            _preset_box->currentText(),
            QStringLiteral("-c:a"),
            codec,
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            out_path};
}

QString CompressTab::_nothing_found_text() const
{
    return QStringLiteral("No video files found in that folder.");
}

QString CompressTab::_output_name(const QString &src) const
{
    return file_stem(base_name(src)) + QStringLiteral("_compressed.mp4");
}
