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

    // A stored quality outside the slider's range is used as it stands until the slider moves.
    const Json crf = m_prefs.get("default_crf", 23);
    m_quality = crf.is_number() ? int(crf.get<double>()) : 23;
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
    m_presetBox->addItems(PRESETS);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 14) + 24);
    const QString preset = m_prefs.text("default_preset", QStringLiteral("medium"));
    m_presetBox->setCurrentText(PRESETS.contains(preset) ? preset : QStringLiteral("medium"));
    presetRow->stretch();
    addRow(presetRow, 4, 4);

    auto *audioRow = new LabelledRow(this, QStringLiteral("Audio codec:"));
    m_audioBox = audioRow->place(new QComboBox(audioRow));
    for (const auto &option : AUDIO_OPTS)
        m_audioBox->addItem(option.first);
    m_audioBox->setMinimumWidth(charWidth(m_audioBox, 28) + 24);
    m_audioBox->setCurrentText(labelFor(m_prefs.text("default_audio", QStringLiteral("pcm_s16le"))));
    audioRow->stretch();
    addRow(audioRow, 4, 4);

    addRenameRows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.mp4"));
    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Start Compress"), 200, 2);
    addLog(8);
}

QString CompressTab::labelFor(const QString &codecValue)
{
    for (const auto &option : AUDIO_OPTS) {
        if (option.second == codecValue)
            return option.first;
    }
    return AUDIO_OPTS.first().first;
}

void CompressTab::updateCrfLabel()
{
    m_quality = m_crfSlider->value();
    m_crfLabel->setNum(m_quality);
}

QStringList CompressTab::buildArgs(const QString &inPath, const QString &outPath) const
{
    QString codec = QStringLiteral("pcm_s16le");
    for (const auto &option : AUDIO_OPTS) {
        if (option.first == m_audioBox->currentText())
            codec = option.second;
    }
    return {QStringLiteral("-y"),
            QStringLiteral("-i"),
            inPath,
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-crf"),
            QString::number(m_quality),
            QStringLiteral("-preset"),
            m_presetBox->currentText(),
            QStringLiteral("-c:a"),
            codec,
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            outPath};
}

QString CompressTab::nothingFoundText() const
{
    return QStringLiteral("No video files found in that folder.");
}

QString CompressTab::outputName(const QString &src) const
{
    return fileStem(baseName(src)) + QStringLiteral("_compressed.mp4");
}
