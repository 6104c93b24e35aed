#pragma once

#include "batch_tab.h"

class QComboBox;

// Footage made ready for DaVinci Resolve with one of three fixed presets.
class DavinciTab : public BatchTab
{
    Q_OBJECT
public:
    struct Preset
    {
        QString name;
        QString description;
        QString extension;
        QStringList args; // between the source and the output
        QString suffix;
    };
    static const QList<Preset> PRESETS;

    DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    void _update_desc();

    QComboBox *preset_box() const { return _preset_box; }
    QLabel *description_label() const { return _desc; }

protected:
    QStringList _scan_extensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter _scan_filter() const override { return ScanFilter::Ending; }
    QString _nothing_found_text() const override;
    void _capture_batch() override;
    QString _output_name(const QString &src) const override;
    QStringList _job_args(const QString &in_path, const QString &out_path) const override;

private:
    const Preset *_named(const QString &name) const;

    QComboBox *_preset_box = nullptr;
    QLabel *_desc = nullptr;
    // The preset of the running batch, taken at Start.
    Preset _batch_preset;
};
