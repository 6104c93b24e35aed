#include "photos_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

const FileTypes PhotosTab::PHOTO_TYPES = photo_file_types(QStringLiteral("Photo files"));

namespace {

BatchTexts photos_texts()
{
    BatchTexts texts;
    texts.no_files = QStringLiteral("Please browse and select files first.");
    texts.no_folder = QStringLiteral("Please select a source folder.");
    texts.started = QStringLiteral("\n▶  %1\n   → %2\n");
    texts.status = QStringLiteral("Converting: %1");
    texts.done = QStringLiteral("  ✅  Done: %1\n");
    texts.failed = QStringLiteral("  ❌  Failed: %1\n");
    texts.complete = QStringLiteral("✅  All photos converted.");
    texts.cancel_line = true;
    return texts;
}

// A whole number of 1 or more, blanks around it allowed.
bool positive_whole_number(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok && *value >= 1;
}

} // namespace

PhotosTab::PhotosTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : BatchTab(parent, prefs, colours, std::move(status_cb), OutputRule::B, photos_texts())
{
    _add_mode_row({{SourceMode::Single, QStringLiteral("Single file")},
                   {SourceMode::Multi, QStringLiteral("Select files (2–3)")},
                   {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
                  12,
                  4);
    _add_source_rows(PHOTO_TYPES, {}, 4);
    _add_output_row(4, true);
    _add_separator(8);

    _rows = PhotoRows::make(this, true, 560);
    _add_row(_rows.format_row, 4, 4);
    _form->addWidget(_rows.note);
    _add_row(_rows.quality_row, 4, 4);
    connect(_rows.format_box, &QComboBox::currentTextChanged, this, &PhotosTab::_on_fmt_change);
    connect(_rows.quality_slider, &QSlider::valueChanged, this, &PhotosTab::_update_qual_label);
    _add_separator(8);

    auto *resize_row = new LabelledRow(this, QStringLiteral("Resize:"));
    const auto radio = [this, resize_row](ResizeMode mode, const QString &text) {
        auto *button = resize_row->place(new QRadioButton(text, resize_row));
        button->setChecked(mode == ResizeMode::none);
        _resize_buttons.insert(mode, button);
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                _on_resize_mode();
        });
        return button;
    };
    // Each entry is read out by the words of the choice before it.
    const auto entry = [resize_row](QRadioButton *choice, const QString &text, int chars) {
        resize_row->gap(6);
        auto *field = resize_row->place(new QLineEdit(text, resize_row));
        field->setFixedWidth(char_width(field, chars) + 8);
        field->setEnabled(false);
        field->setAccessibleName(label_words(choice->text()));
        resize_row->gap(6);
        return field;
    };
    radio(ResizeMode::none, QStringLiteral("None"));
    resize_row->gap(8);
    _width_entry = entry(radio(ResizeMode::width, QStringLiteral("Max width (px):")),
                         QStringLiteral("1920"),
                         7);
    resize_row->gap(10);
    _pct_entry = entry(radio(ResizeMode::pct, QStringLiteral("Percentage (%):")),
                       QStringLiteral("50"),
                       6);
    resize_row->stretch();
    _add_row(resize_row, 4, 4);

    auto *strip_row = new QWidget(this);
    auto *strip_layout = new QHBoxLayout(strip_row);
    strip_layout->setContentsMargins(0, 0, 0, 0);
    // "&&": a single "&" would underline the next letter as a keyboard shortcut.
    _strip_check = new QCheckBox(
        QStringLiteral("Strip EXIF / metadata  (removes GPS && camera info — good for privacy)"),
        strip_row);
    strip_layout->addWidget(_strip_check);
    strip_layout->addStretch(1);
    _add_row(strip_row, 4, 4);

    _add_rename_rows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.jpg"));
    _add_separator(8);
    _add_button_row(QStringLiteral("▶  Convert Photos"), 200, 4);
    _add_log(8);
    _check_deps();
}

void PhotosTab::_on_fmt_change()
{
    _rows.show_format();
}

void PhotosTab::_update_qual_label()
{
    _rows.show_quality();
}

ResizeMode PhotosTab::resize_mode() const
{
    for (auto it = _resize_buttons.begin(); it != _resize_buttons.end(); ++it) {
        if (it.value()->isChecked())
            return it.key();
    }
    return ResizeMode::none;
}

void PhotosTab::_on_resize_mode()
{
    _width_entry->setEnabled(resize_mode() == ResizeMode::width);
    _pct_entry->setEnabled(resize_mode() == ResizeMode::pct);
}

void PhotosTab::_check_deps()
{
    const PhotoLibraries libraries = photo_libraries();
    if (libraries.raw && libraries.image)
        return;
    log()->append(QStringLiteral("⚠️  Missing libraries — install then restart:\n\n"));
    if (!libraries.raw)
        log()->append(QStringLiteral("      %1\n").arg(raw_decoder_missing_line()));
    if (!libraries.image)
        log()->append(QStringLiteral("      %1\n").arg(image_library_missing_line()));
    log()->append(QStringLiteral("\n"));
}

bool PhotosTab::photo_options(PhotoOptions *opts, QString *error) const
{
    opts->out_fmt = _rows.format();
    opts->quality = _rows.quality();
    opts->resize = resize_mode();
    opts->strip_exif = _strip_check->isChecked();
    // Only the entry that the chosen mode uses is read.
    if (opts->resize == ResizeMode::width
        && !positive_whole_number(_width_entry->text(), &opts->max_w)) {
        *error = QStringLiteral("Max width (px): \"%1\" is not a whole number of pixels above 0. "
                                "Please enter a number such as 1920.")
                     .arg(_width_entry->text());
        return false;
    }
    if (opts->resize == ResizeMode::pct && !positive_whole_number(_pct_entry->text(), &opts->pct)) {
        *error = QStringLiteral("Percentage (%): \"%1\" is not a whole number above 0. Please "
                                "enter a number such as 50.")
                     .arg(_pct_entry->text());
        return false;
    }
    return true;
}

bool PhotosTab::_precheck()
{
    if (!image_library_ready(this))
        return false;
    PhotoOptions opts;
    QString error;
    if (!photo_options(&opts, &error)) {
        message_box(this, BoxKind::Warning, QStringLiteral("Not a whole number"), error);
        return false;
    }
    return true;
}

QString PhotosTab::_nothing_found_text() const
{
    return QStringLiteral("No supported photo files found in that folder.");
}

QString PhotosTab::_output_name(const QString &src) const
{
    const QString name = base_name(src);
    return name.left(name.size() - name_suffix(name).size()) + QStringLiteral("_converted")
           + output_extension(_rows.format());
}

void PhotosTab::_run_job(const BatchJobPtr &job)
{
    PhotoOptions opts;
    QString error;
    if (!photo_options(&opts, &error)) {
        // Changed to nonsense during the batch: this photo fails and the batch goes on.
        log()->append(photo_error_line(error));
        QTimer::singleShot(0, this, [this, job] { _on_done(job, false); });
        return;
    }
    _run_photo_job(job, opts);
}
