#pragma once

#include "batch_tab.h"
#include "core/photo/memory_budget.h"
#include "core/photo/photo_types.h"
#include "ui/photo_rows.h"

class QCheckBox;
class QComboBox;
class QSlider;

// Videos into another container or codec pair, or photos (camera RAW included) into another
// image format; the file type switch decides which.
class ConvertTab : public BatchTab
{
    Q_OBJECT
public:
    enum class FileType { Video, Photo };

    struct VideoFormat
    {
        QString label;
        QString extension;
        QStringList args; // between the source and the output
    };
    static const QList<VideoFormat> VIDEO_OUTPUT_FORMATS;

    ConvertTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    QString recipe() const override;

    void onFtypeChange();
    void onPhotoFmtChange();
    void updateQualLabel();

    FileType fileType() const;
    QRadioButton *ftypeButton(FileType type) const { return m_ftypeButtons.value(type); }
    QWidget *videoFormatRow() const { return m_videoRow; }
    QComboBox *videoFormatBox() const { return m_videoBox; }
    QCheckBox *removeLocationCheck() const { return m_removeLocationCheck; }
    QWidget *photoFormatRow() const { return m_rows.formatRow; }
    QComboBox *photoFormatBox() const { return m_rows.formatBox; }
    QLabel *noteLabel() const { return m_rows.note; }
    QWidget *qualityRow() const { return m_rows.qualityRow; }
    QSlider *qualitySlider() const { return m_rows.qualitySlider; }
    QLabel *qualityLabel() const { return m_rows.qualityLabel; }
    QLabel *dependencyWarning() const { return m_warning; }

    OutputNamer outputNamer() const override;
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override;

protected:
    bool precheck() override;
    QStringList scanExtensions() const override;
    ScanFilter scanFilter() const override { return ScanFilter::Suffix; }
    void beforeDrop(const QList<QUrl> &urls) override;
    QString nothingFoundText() const override;
    void captureBatch() override;
    Job *makeJob(const QString &source, const QString &out) override;
    // Photos run side by side; ffmpeg spreads one video over the cores itself.
    int parallelJobs() const override { return m_isPhoto ? photoThreads() : 1; }
    // Video sources are read at Start: a stream copy is about as big as its source, so Start
    // checks there is room for it, and a re-encode of HDR is tone-mapped.
    bool readsSources() const override;
    bool readsAllFirst() const override { return !m_isPhoto && isStreamCopy(); }
    QString sourceNote(const QString &source) const override;
    std::optional<qint64> outputBytes(const MediaInfo &info) const override;
    bool editsMedia() const override { return fileType() == FileType::Video; }
    bool mayCopyStreams() const override { return true; }
    bool copiesStreams() const override { return editsMedia() && isStreamCopy(); }

private:
    const VideoFormat &videoFormat() const;
    bool isStreamCopy() const;
    // What its photo jobs are told.
    PhotoOptions photoOptions() const;

    QMap<FileType, QRadioButton *> m_ftypeButtons;
    QWidget *m_videoRow = nullptr;
    QComboBox *m_videoBox = nullptr;
    QCheckBox *m_removeLocationCheck = nullptr;
    PhotoRows m_rows;
    QLabel *m_warning = nullptr;
    // The kind of the running batch, taken at Start.
    bool m_isPhoto = false;
};
