#pragma once

#include "batch_tab.h"

class QCheckBox;
class QComboBox;
class QSlider;

// Smaller copies of videos: H.264 in MP4 at a chosen quality, speed preset and audio codec.
class CompressTab : public BatchTab
{
    Q_OBJECT
public:
    static const QStringList PRESETS;
    // The audio combo box's texts and the codecs they stand for, in the box's order.
    static const QList<QPair<QString, QString>> AUDIO_OPTS;

    CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);

    // The rows of a stored preset and audio codec; an unknown one gives the row that a fresh
    // preferences file would.
    static int presetIndex(const QString &preset);
    static int audioIndex(const QString &codec);
    void updateCrfLabel();
    QStringList buildArgs(const QString &inPath, const QString &outPath) const;
    // The quality a job uses: the slider's value, or the stored default until it is moved.
    int quality() const { return m_quality; }

    QSlider *crfSlider() const { return m_crfSlider; }
    QLabel *crfLabel() const { return m_crfLabel; }
    QComboBox *presetBox() const { return m_presetBox; }
    QComboBox *audioBox() const { return m_audioBox; }
    QCheckBox *removeLocationCheck() const { return m_removeLocationCheck; }

protected:
    QStringList scanExtensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter scanFilter() const override { return ScanFilter::Ending; }
    QString nothingFoundText() const override;
    OutputNamer outputNamer() const override;
    QString renameExtension() const override { return QStringLiteral(".mp4"); }
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override
    {
        return buildArgs(inPath, outPath);
    }
    // The reports tell HDR sources, whose pictures are tone-mapped.
    bool readsSources() const override { return true; }
    QString sourceNote(const QString &source) const override;

private:
    int m_quality = 23;
    QSlider *m_crfSlider = nullptr;
    QLabel *m_crfLabel = nullptr;
    QComboBox *m_presetBox = nullptr;
    QComboBox *m_audioBox = nullptr;
    QCheckBox *m_removeLocationCheck = nullptr;
};
