#pragma once

#include "batch_tab.h"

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

    CompressTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    static QString _label_for(const QString &codec_value);
    void _update_crf_label();
    QStringList _build_args(const QString &in_path, const QString &out_path) const;
    // The quality a job uses: the slider's value, or the stored default until it is moved.
    int quality() const { return _quality; }

    QSlider *crf_slider() const { return _crf_slider; }
    QLabel *crf_label() const { return _crf_label; }
    QComboBox *preset_box() const { return _preset_box; }
    QComboBox *audio_box() const { return _audio_box; }

protected:
    QStringList _scan_extensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter _scan_filter() const override { return ScanFilter::Ending; }
    QString _nothing_found_text() const override;
    QString _output_name(const QString &src) const override;
    QString _rename_extension() const override { return QStringLiteral(".mp4"); }
    QStringList _job_args(const QString &in_path, const QString &out_path) const override
    {
        return _build_args(in_path, out_path);
    }

private:
    int _quality = 23;
    QSlider *_crf_slider = nullptr;
    QLabel *_crf_label = nullptr;
    QComboBox *_preset_box = nullptr;
    QComboBox *_audio_box = nullptr;
};
