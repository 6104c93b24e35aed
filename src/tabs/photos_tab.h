#pragma once

#include "batch_tab.h"
#include "core/photo_convert.h"
#include "photo_rows.h"

class QComboBox;
class QSlider;

// Photos, camera RAW included, converted to JPEG, PNG, TIFF, WebP or BMP, optionally scaled
// and stripped of personal metadata.
class PhotosTab : public BatchTab
{
    Q_OBJECT
public:
    static const FileTypes PHOTO_TYPES;

    PhotosTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    void _on_fmt_change();
    void _update_qual_label();
    void _on_resize_mode();
    void _check_deps();

    ResizeMode resize_mode() const;
    // The next job's options from the form. False when an entry that the chosen resize mode
    // uses holds no whole number; *error then names the entry.
    bool photo_options(PhotoOptions *opts, QString *error) const;

    QComboBox *format_box() const { return _rows.format_box; }
    QLabel *note_label() const { return _rows.note; }
    QSlider *quality_slider() const { return _rows.quality_slider; }
    QLabel *quality_label() const { return _rows.quality_label; }
    QRadioButton *resize_button(ResizeMode mode) const { return _resize_buttons.value(mode); }
    QLineEdit *width_entry() const { return _width_entry; }
    QLineEdit *pct_entry() const { return _pct_entry; }
    QCheckBox *strip_check() const { return _strip_check; }

protected:
    bool _precheck() override;
    QStringList _scan_extensions() const override { return ALL_INPUT; }
    ScanFilter _scan_filter() const override { return ScanFilter::Suffix; }
    QString _nothing_found_text() const override;
    QString _output_name(const QString &src) const override;
    QString _rename_extension() const override { return output_extension(_rows.format()); }
    void _run_job(const BatchJobPtr &job) override;

private:
    PhotoRows _rows;
    QMap<ResizeMode, QRadioButton *> _resize_buttons;
    QLineEdit *_width_entry = nullptr;
    QLineEdit *_pct_entry = nullptr;
    QCheckBox *_strip_check = nullptr;
};
