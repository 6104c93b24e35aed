#include "davinci_tab.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

const QList<DavinciTab::Preset> DavinciTab::PRESETS = {
    {QStringLiteral("📱  iPhone MOV Fix"),
     QStringLiteral("Fixes iPhone .MOV files for DaVinci Resolve.\n\n"
                    "• Re-encodes video as H.264 (the format DaVinci loves)\n"
                    "• Converts AAC audio to PCM WAV — DaVinci often refuses AAC in MOV\n"
                    "• Fixes portrait rotation so footage isn't sideways in the timeline\n"
                    "• Output: .MP4 file, safe to import straight into DaVinci"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-crf"),
      QStringLiteral("18"),
      QStringLiteral("-preset"),
      QStringLiteral("slow"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-pix_fmt"),
      QStringLiteral("yuv420p"),
      QStringLiteral("-vf"),
      QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2"),
      QStringLiteral("-movflags"),
      QStringLiteral("+faststart")},
     QStringLiteral("_davinci")},
    {QStringLiteral("🎬  General DaVinci Safe"),
     QStringLiteral("Good all-round conversion for any camera footage going into DaVinci.\n\n"
                    "• H.264 video at high quality (CRF 18)\n"
                    "• PCM 16-bit audio — the only audio format DaVinci always accepts\n"
                    "• yuv420p colour space — required for H.264 compatibility\n"
                    "• faststart flag — file is ready to play before fully downloaded\n"
                    "• Output: .MP4"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-crf"),
      QStringLiteral("18"),
      QStringLiteral("-preset"),
      QStringLiteral("medium"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-pix_fmt"),
      QStringLiteral("yuv420p"),
      QStringLiteral("-movflags"),
      QStringLiteral("+faststart")},
     QStringLiteral("_davinci")},
    {QStringLiteral("🔊  Extract Audio as WAV"),
     QStringLiteral("Pulls the audio track out of a video and saves it as a WAV file.\n\n"
                    "• PCM 16-bit, 48000 Hz — standard broadcast audio\n"
                    "• DaVinci Resolve imports WAV perfectly every time\n"
                    "• Useful when you want to edit audio separately in DaVinci or Audacity\n"
                    "• Video stream is discarded — audio only"),
     QStringLiteral("wav"),
     {QStringLiteral("-vn"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le"),
      QStringLiteral("-ar"),
      QStringLiteral("48000")},
     QStringLiteral("_audio")},
};

namespace {

QLabel *coloured_label(QWidget *parent, const QString &text, const char *fg, int size, bool bold)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ui_font(size, bold));
    set_colours(label, {}, QString::fromLatin1(fg));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame *coloured_panel(QWidget *parent, const char *bg)
{
    auto *panel = new QFrame(parent);
    set_colours(panel, QString::fromLatin1(bg));
    panel->setAutoFillBackground(true);
    return panel;
}

} // namespace

static BatchTexts davinci_texts()
{
    BatchTexts texts;
    texts.no_folder = QStringLiteral("Please select a source folder.");
    texts.started_output_name = true;
    texts.status = QStringLiteral("Converting: %1");
    texts.complete = QStringLiteral("✅  DaVinci Safe conversion complete.");
    return texts;
}

DavinciTab::DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : BatchTab(parent, prefs, colours, std::move(status_cb), OutputRule::A, davinci_texts())
    , _batch_preset(PRESETS.first())
{
    QFrame *banner = coloured_panel(this, "#1a3a2a");
    auto *banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(8, 6, 8, 6);
    banner_layout->setSpacing(2);
    banner_layout->addWidget(
        coloured_label(banner,
                       QStringLiteral("  🎬  DaVinci Safe — one click to Resolve-ready footage"),
                       "#4ecf8a",
                       10,
                       true));
    QLabel *blurb = coloured_label(banner,
                                   QStringLiteral("  DaVinci Resolve is picky about codecs. These "
                                                  "presets fix the most common problems "
                                                  "automatically."),
                                   "#a8d8b8",
                                   9,
                                   false);
    blurb->setWordWrap(true);
    blurb->setMaximumWidth(740);
    banner_layout->addWidget(blurb);
    auto *banner_holder = new QWidget(this);
    auto *holder_layout = new QVBoxLayout(banner_holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->addWidget(banner);
    _add_row(banner_holder, 12, 6);

    _add_mode_row({{SourceMode::Single, QStringLiteral("Single file")},
                   {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
                  8,
                  4);
    _add_source_rows(VIDEO_TYPES, {}, 5);
    _add_output_row(5, false);
    _add_separator(8);

    auto *preset_row = new LabelledRow(this, QStringLiteral("Preset:"));
    _preset_box = preset_row->place(new QComboBox(preset_row));
    for (const Preset &preset : PRESETS)
        _preset_box->addItem(preset.name);
    _preset_box->setMinimumWidth(char_width(_preset_box, 30) + 24);
    preset_row->gap(8);
    preset_row->stretch();
    connect(_preset_box, &QComboBox::currentTextChanged, this, &DavinciTab::_update_desc);
    _add_row(preset_row, 4, 4);

    QFrame *desc_panel = coloured_panel(this, "#16162a");
    auto *desc_layout = new QVBoxLayout(desc_panel);
    desc_layout->setContentsMargins(0, 0, 0, 0);
    _desc = coloured_label(desc_panel, QString(), "#a8c8e8", 9, false);
    _desc->setWordWrap(true);
    _desc->setContentsMargins(10, 8, 10, 8);
    desc_layout->addWidget(_desc);
    auto *desc_holder = new QWidget(this);
    auto *desc_holder_layout = new QVBoxLayout(desc_holder);
    desc_holder_layout->setContentsMargins(0, 0, 0, 0);
    desc_holder_layout->addWidget(desc_panel);
    _add_row(desc_holder, 4, 8);
    _update_desc();

    _add_separator(4);
    _add_button_row(QStringLiteral("▶  Make DaVinci Safe"), 220, 6);
    new Tooltip(start_button(),
                QStringLiteral("Converts your file(s) using the selected preset.\n"
                               "Output files are saved with a _davinci or _audio suffix\n"
                               "so your originals are never overwritten."));
    _add_log(7);
}

const DavinciTab::Preset *DavinciTab::_named(const QString &name) const
{
    for (const Preset &preset : PRESETS) {
        if (preset.name == name)
            return &preset;
    }
    return nullptr;
}

void DavinciTab::_update_desc()
{
    const Preset *preset = _named(_preset_box->currentText());
    _desc->setText(preset ? preset->description : QString());
}

QString DavinciTab::_nothing_found_text() const
{
    return QStringLiteral("No video files found.");
}

void DavinciTab::_capture_batch()
{
    const Preset *preset = _named(_preset_box->currentText());
    _batch_preset = preset ? *preset : PRESETS.first();
}

QString DavinciTab::_output_name(const QString &src) const
{
    return file_stem(base_name(src)) + _batch_preset.suffix + u'.' + _batch_preset.extension;
}

QStringList DavinciTab::_job_args(const QString &in_path, const QString &out_path) const
{
    return QStringList{QStringLiteral("-y"), QStringLiteral("-i"), in_path} + _batch_preset.args
           + QStringList{out_path};
}
