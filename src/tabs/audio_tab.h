#pragma once

#include "batch_tab.h"

class QCheckBox;
class QComboBox;

// The sound out of videos, or audio files into another format.
class AudioTab : public BatchTab
{
    Q_OBJECT
public:
    struct Format
    {
        QString label;
        QString extension;
        QStringList codec_args;
    };
    static const FileTypes MEDIA_TYPES;
    static const QList<Format> AUDIO_FORMATS;
    static const QStringList SAMPLE_RATES;
    static const QStringList EXTENSIONS;

    AudioTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    // The argument list for one source and the chosen format's extension.
    QPair<QStringList, QString> _build_args(const QString &src, const QString &out) const;

    QComboBox *format_box() const { return _format_box; }
    QComboBox *rate_box() const { return _rate_box; }
    QCheckBox *strip_video_check() const { return _strip_video; }

protected:
    QStringList _scan_extensions() const override { return EXTENSIONS; }
    ScanFilter _scan_filter() const override { return ScanFilter::Ending; }
    QString _nothing_found_text() const override;
    QString _output_name(const QString &src) const override;
    QStringList _job_args(const QString &in_path, const QString &out_path) const override
    {
        return _build_args(in_path, out_path).first;
    }

private:
    const Format &_format() const;

    QComboBox *_format_box = nullptr;
    QComboBox *_rate_box = nullptr;
    QCheckBox *_strip_video = nullptr;
};
