#pragma once

#include "batch_tab.h"
#include "core/media/size_limit.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSlider;

// Smaller copies of videos: H.264 in MP4 at a chosen quality, speed preset and audio codec.
class CompressTab : public BatchTab
{
    Q_OBJECT
public:
    static const QStringList PRESETS;
    // The audio combo box's texts and the codecs they stand for, in the box's order.
    static const QList<QPair<QString, QString>> AUDIO_OPTS;
    // The size limit box's choices and texts, in the box's order.
    static const QList<QPair<SizeLimitChoice, QString>> SIZE_LIMITS;

    // What the argument lists of one job are made of, read from the form as the job is made.
    struct Encoding
    {
        int quality = 23;
        QString preset;
        QString audioCodec;
        qint64 audioBitrate = 0; // bits/s that a size limit sets for AAC; 0: the encoder's own
        bool removeLocation = false;
    };

    CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    QString recipe() const override;

    // The rows of a stored preset and audio codec; an unknown one gives the row that a fresh
    // preferences file would.
    static int presetIndex(const QString &preset);
    static int audioIndex(const QString &codec);
    void updateCrfLabel();
    QStringList buildArgs(const QString &inPath, const QString &outPath) const
    {
        return buildArgs(encoding(), inPath, outPath, {});
    }
    // Every ffmpeg run's argument list, the plain encode's and each pass of a size-limited one.
    QStringList buildArgs(const Encoding &encoding,
                          const QString &inPath,
                          const QString &outPath,
                          const EncodePass &pass) const;
    Encoding encoding() const;
    // The size limit as the form stands.
    SizeLimit sizeLimit() const;
    // The quality a job uses: the slider's value, or the stored default until it is moved.
    int quality() const { return m_quality; }

    QSlider *crfSlider() const { return m_crfSlider; }
    QLabel *crfLabel() const { return m_crfLabel; }
    QComboBox *presetBox() const { return m_presetBox; }
    QComboBox *audioBox() const { return m_audioBox; }
    QCheckBox *removeLocationCheck() const { return m_removeLocationCheck; }
    QComboBox *sizeLimitBox() const { return m_limitBox; }
    QDoubleSpinBox *customLimitEntry() const { return m_customLimit; }

protected:
    void applyDefaults(const SavedDefaults &defaults) override;
    QStringList scanExtensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter scanFilter() const override { return ScanFilter::Ending; }
    QString nothingFoundText() const override;
    OutputNamer outputNamer() const override;
    QString renameExtension() const override { return QStringLiteral(".mp4"); }
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override
    {
        return buildArgs(inPath, outPath);
    }
    // A size limit holds for the whole batch. The reports give the sources' lengths for a
    // limit, and tell HDR sources, whose pictures are tone-mapped.
    void captureBatch() override { m_batchLimit = sizeLimit(); }
    bool readsSources() const override { return true; }
    bool readsAllFirst() const override { return m_batchLimit.bytes().has_value(); }
    std::optional<Refusal> refuseSources(const QStringList &sources) const override;
    std::optional<qint64> outputBytes(const MediaInfo &) const override
    {
        return m_batchLimit.bytes();
    }
    QString sourceNote(const QString &source) const override;
    Job *makeJob(const QString &source, const QString &out) override;

private:
    // The encoding of the running batch's jobs: the form's, with the sound it evens out.
    Encoding batchEncoding() const;
    // What a size-limited encode of the source needs, with the sound the form asks for.
    SizeRequest sizeRequest(const MediaInfo &info, qint64 limit) const;
    // The line about the sound that a size limit makes AAC; empty for none.
    QString soundNote(const MediaInfo *info) const;
    void showCustomLimit();

    int m_quality = 23;
    QSlider *m_crfSlider = nullptr;
    QLabel *m_crfLabel = nullptr;
    QComboBox *m_presetBox = nullptr;
    QComboBox *m_audioBox = nullptr;
    QCheckBox *m_removeLocationCheck = nullptr;
    QComboBox *m_limitBox = nullptr;
    QDoubleSpinBox *m_customLimit = nullptr;
    SizeLimit m_batchLimit;
    // The refusal of a file too long for the batch's limit: how much the limit holds.
    QString tooLongText(const QString &name, double duration) const;
    // The ways to send it still; `needed` is the smallest limit that takes it whole.
    QString waysToFitText(qint64 needed) const;
};
