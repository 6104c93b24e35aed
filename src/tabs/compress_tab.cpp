#include "compress_tab.h"

#include "core/prefs.h"
#include "core/video_args.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

const QStringList CompressTab::PRESETS = Prefs::presets();

// The codecs are Prefs::audioCodecs(), in its order.
const QList<QPair<QString, QString>> CompressTab::AUDIO_OPTS = {
    {QStringLiteral("PCM 16-bit (DaVinci safe — larger file)"), QStringLiteral("pcm_s16le")},
    {QStringLiteral("AAC (smaller file)"), QStringLiteral("aac")},
    {QStringLiteral("Copy (no change)"), QStringLiteral("copy")},
};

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

CompressTab::CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::B, compressTexts())
{
    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Multi, QStringLiteral("Select files (2–3)")},
                {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
               12,
               4);
    addSourceRows(VIDEO_TYPES, QStringLiteral("Select video files (Ctrl+click for multiple)"), 4);
    addOutputRow(4, true);
    addSeparator(8);

    m_quality = m_prefs.defaultCrf();
    auto *qualityRow = new LabelledRow(this, QStringLiteral("Quality (CRF):"));
    m_crfSlider = qualityRow->add(new QSlider(Qt::Horizontal, qualityRow));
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
    for (int row = 0; row < PRESETS.size(); ++row)
        m_presetBox->addItem(PRESETS.at(row), row);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 14) + 24);
    m_presetBox->setCurrentIndex(presetIndex(m_prefs.defaultPreset()));
    presetRow->stretch();
    addRow(presetRow, 4, 4);

    auto *audioRow = new LabelledRow(this, QStringLiteral("Audio codec:"));
    m_audioBox = audioRow->place(new QComboBox(audioRow));
    for (int row = 0; row < AUDIO_OPTS.size(); ++row)
        m_audioBox->addItem(AUDIO_OPTS.at(row).first, row);
    m_audioBox->setMinimumWidth(charWidth(m_audioBox, 28) + 24);
    m_audioBox->setCurrentIndex(audioIndex(m_prefs.defaultAudio()));
    audioRow->stretch();
    addRow(audioRow, 4, 4);

    auto *privacyRow = new LabelledRow(this);
    m_removeLocationCheck = privacyRow->place(makeRemoveLocationCheck(privacyRow));
    privacyRow->stretch();
    addRow(privacyRow, 4, 4);

    addRenameRows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.mp4"));
    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Start Compress"), 200, 2);
    addLog(8);
}

int CompressTab::presetIndex(const QString &preset)
{
    const int row = int(PRESETS.indexOf(preset));
    return row >= 0 ? row : int(PRESETS.indexOf(QString::fromUtf8(Prefs::DEFAULT_PRESET.fallback)));
}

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

void CompressTab::updateCrfLabel()
{
    m_quality = m_crfSlider->value();
    m_crfLabel->setNum(m_quality);
}

QStringList CompressTab::buildArgs(const QString &inPath, const QString &outPath) const
{
    QStringList args = {QStringLiteral("-y"),
                        QStringLiteral("-i"),
                        inPath,
                        QStringLiteral("-c:v"),
                        QStringLiteral("libx264"),
                        QStringLiteral("-crf"),
                        QString::number(m_quality),
                        QStringLiteral("-preset"),
                        PRESETS.at(m_presetBox->currentData().toInt()),
                        QStringLiteral("-c:a"),
                        AUDIO_OPTS.at(m_audioBox->currentData().toInt()).second,
                        QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p")};
    const MediaInfo *info = sourceReport(inPath);
    args << metadataArgs(info, m_removeLocationCheck->isChecked()) << outPath;
    return info && info->video ? toneMappedArgs(args, *info->video) : args;
}

QString CompressTab::sourceNote(const QString &source) const
{
    const MediaInfo *info = sourceReport(source);
    return info && info->video ? toneMapNote(hdrKind(*info->video)) : QString();
}

QString CompressTab::nothingFoundText() const
{
    return QStringLiteral("No video files found in that folder.");
}

BatchTab::OutputNamer CompressTab::outputNamer() const
{
    return [](const QString &src) {
        return fileStem(baseName(src)) + QStringLiteral("_compressed.mp4");
    };
}
