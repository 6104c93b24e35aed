#pragma once

#include "batch_tab.h"
#include "photo_rows.h"

class QComboBox;
class QSlider;

// Videos into another container or codec pair, or photos (camera RAW included) into another
// image format; the file type switch decides which.
class ConvertTab : public BatchTab
{
    Q_OBJECT
public:
    enum class FileType { video, photo };

    struct VideoFormat
    {
        QString label;
        QString extension;
        QStringList args; // between the source and the output
    };
    static const QList<VideoFormat> VIDEO_OUTPUT_FORMATS;
    static const FileTypes VIDEO_TYPES;
    static const FileTypes PHOTO_TYPES;
    static const QStringList VIDEO_EXTENSIONS;

    ConvertTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    void _on_ftype_change();
    void _on_photo_fmt_change();
    void _update_qual_label();

    FileType file_type() const;
    QRadioButton *ftype_button(FileType type) const { return _ftype_buttons.value(type); }
    QWidget *video_format_row() const { return _video_row; }
    QComboBox *video_format_box() const { return _video_box; }
    QWidget *photo_format_row() const { return _rows.format_row; }
    QComboBox *photo_format_box() const { return _rows.format_box; }
    QLabel *note_label() const { return _rows.note; }
    QWidget *quality_row() const { return _rows.quality_row; }
    QSlider *quality_slider() const { return _rows.quality_slider; }
    QLabel *quality_label() const { return _rows.quality_label; }
    QLabel *dependency_warning() const { return _warning; }

    QString _output_name(const QString &src) const override;
    QStringList _job_args(const QString &in_path, const QString &out_path) const override;

protected:
    bool _precheck() override;
    QStringList _scan_extensions() const override;
    ScanFilter _scan_filter() const override { return ScanFilter::Suffix; }
    void _before_drop(const QList<QUrl> &urls) override;
    QString _nothing_found_text() const override;
    void _capture_batch() override;
    void _run_job(const BatchJobPtr &job) override;

private:
    const VideoFormat &_video_format() const;

    QMap<FileType, QRadioButton *> _ftype_buttons;
    QWidget *_video_row = nullptr;
    QComboBox *_video_box = nullptr;
    PhotoRows _rows;
    QLabel *_warning = nullptr;
    // The kind of the running batch, taken at Start.
    bool _is_photo = false;
};
