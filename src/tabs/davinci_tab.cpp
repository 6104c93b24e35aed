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

QLabel *colouredLabel(QWidget *parent, const QString &text, const char *fg, int size, bool bold)
{
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(size, bold));
    setColours(label, {}, QString::fromLatin1(fg));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame *colouredPanel(QWidget *parent, const char *bg)
{
    auto *panel = new QFrame(parent);
    setColours(panel, QString::fromLatin1(bg));
    panel->setAutoFillBackground(true);
    return panel;
}

} // namespace

static BatchTexts davinciTexts()
{
    BatchTexts texts;
    texts.noFolder = QStringLiteral("Please select a source folder.");
    texts.startedOutputName = true;
    texts.status = QStringLiteral("Converting: %1");
    texts.complete = QStringLiteral("✅  DaVinci Safe conversion complete.");
    return texts;
}

DavinciTab::DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::A, davinciTexts())
    , m_batchPreset(PRESETS.first())
{
    QFrame *banner = colouredPanel(this, "#1a3a2a");
    auto *bannerLayout = new QVBoxLayout(banner);
    bannerLayout->setContentsMargins(8, 6, 8, 6);
    bannerLayout->setSpacing(2);
    bannerLayout->addWidget(
        colouredLabel(banner,
                      QStringLiteral("  🎬  DaVinci Safe — one click to Resolve-ready footage"),
                      "#4ecf8a",
                      10,
                      true));
    QLabel *blurb = colouredLabel(banner,
                                  QStringLiteral("  DaVinci Resolve is picky about codecs. These "
                                                 "presets fix the most common problems "
                                                 "automatically."),
                                  "#a8d8b8",
                                  9,
                                  false);
    blurb->setWordWrap(true);
    blurb->setMaximumWidth(740);
    bannerLayout->addWidget(blurb);
    auto *bannerHolder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(bannerHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(banner);
    addRow(bannerHolder, 12, 6);

    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
               8,
               4);
    addSourceRows(VIDEO_TYPES, {}, 5);
    addOutputRow(5, false);
    addSeparator(8);

    auto *presetRow = new LabelledRow(this, QStringLiteral("Preset:"));
    m_presetBox = presetRow->place(new QComboBox(presetRow));
    for (int row = 0; row < PRESETS.size(); ++row)
        m_presetBox->addItem(PRESETS.at(row).name, row);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 30) + 24);
    presetRow->gap(8);
    presetRow->stretch();
    connect(m_presetBox, &QComboBox::currentIndexChanged, this, &DavinciTab::updateDesc);
    addRow(presetRow, 4, 4);

    QFrame *descPanel = colouredPanel(this, "#16162a");
    auto *descLayout = new QVBoxLayout(descPanel);
    descLayout->setContentsMargins(0, 0, 0, 0);
    m_desc = colouredLabel(descPanel, QString(), "#a8c8e8", 9, false);
    m_desc->setWordWrap(true);
    m_desc->setContentsMargins(10, 8, 10, 8);
    descLayout->addWidget(m_desc);
    auto *descHolder = new QWidget(this);
    auto *descHolderLayout = new QVBoxLayout(descHolder);
    descHolderLayout->setContentsMargins(0, 0, 0, 0);
    descHolderLayout->addWidget(descPanel);
    addRow(descHolder, 4, 8);
    updateDesc();

    addSeparator(4);
    addButtonRow(QStringLiteral("▶  Make DaVinci Safe"), 220, 6);
    new Tooltip(startButton(),
                QStringLiteral("Converts your file(s) using the selected preset.\n"
                               "Output files are saved with a _davinci or _audio suffix\n"
                               "so your originals are never overwritten."));
    addLog(7);
}

const DavinciTab::Preset &DavinciTab::chosenPreset() const
{
    return PRESETS.at(m_presetBox->currentData().toInt());
}

void DavinciTab::updateDesc()
{
    m_desc->setText(chosenPreset().description);
}

QString DavinciTab::nothingFoundText() const
{
    return QStringLiteral("No video files found.");
}

void DavinciTab::captureBatch()
{
    m_batchPreset = chosenPreset();
}

QString DavinciTab::outputName(const QString &src) const
{
    return fileStem(baseName(src)) + m_batchPreset.suffix + u'.' + m_batchPreset.extension;
}

QStringList DavinciTab::jobArgs(const QString &inPath, const QString &outPath) const
{
    return QStringList{QStringLiteral("-y"), QStringLiteral("-i"), inPath} + m_batchPreset.args
           + QStringList{outPath};
}
