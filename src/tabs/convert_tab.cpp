#include "convert_tab.h"

#include "core/photo_convert.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

const QList<ConvertTab::VideoFormat> ConvertTab::VIDEO_OUTPUT_FORMATS = {
    {QStringLiteral("MP4  (H.264 + AAC)"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-c:a"),
      QStringLiteral("aac")}},
    {QStringLiteral("MP4  (H.264 + PCM — DaVinci)"),
     QStringLiteral("mp4"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libx264"),
      QStringLiteral("-c:a"),
      QStringLiteral("pcm_s16le")}},
    {QStringLiteral("MKV  (copy streams)"),
     QStringLiteral("mkv"),
     {QStringLiteral("-c"), QStringLiteral("copy")}},
    {QStringLiteral("MOV  (copy streams)"),
     QStringLiteral("mov"),
     {QStringLiteral("-c"), QStringLiteral("copy")}},
    {QStringLiteral("AVI  (xvid + mp3)"),
     QStringLiteral("avi"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libxvid"),
      QStringLiteral("-c:a"),
      QStringLiteral("libmp3lame")}},
    {QStringLiteral("WebM (VP9 + Opus)"),
     QStringLiteral("webm"),
     {QStringLiteral("-c:v"),
      QStringLiteral("libvpx-vp9"),
      QStringLiteral("-c:a"),
      QStringLiteral("libopus")}},
};

const FileTypes ConvertTab::VIDEO_TYPES = {
    {QStringLiteral("Video files"),
     QStringLiteral("*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.wmv *.webm")},
    {QStringLiteral("All files"), QStringLiteral("*.*")},
};

const FileTypes ConvertTab::PHOTO_TYPES = photo_file_types(QStringLiteral("Photo & RAW files"));

const QStringList ConvertTab::VIDEO_EXTENSIONS = {
    QStringLiteral(".avi"),
    QStringLiteral(".m4v"),
    QStringLiteral(".mkv"),
    QStringLiteral(".mov"),
    QStringLiteral(".mp4"),
    QStringLiteral(".mts"),
    QStringLiteral(".wmv"),
    QStringLiteral(".webm"),
};

static BatchTexts convert_texts()
{
    BatchTexts texts;
    texts.no_folder = QStringLiteral("Please select a folder.");
    texts.status = QStringLiteral("Converting: %1");
    texts.complete = QStringLiteral("✅  Conversion complete.");
    return texts;
}

ConvertTab::ConvertTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : BatchTab(parent, prefs, colours, std::move(status_cb), OutputRule::A, convert_texts())
{
    auto *ftype_row = new LabelledRow(this, QStringLiteral("File type:"));
    auto *ftype_group = new QButtonGroup(this);
    for (const auto &[type, text] :
         {std::pair{FileType::video, QStringLiteral("Video")},
          std::pair{FileType::photo, QStringLiteral("Photo / RAW  (NEF, CR2, JPG …)")}}) {
        auto *button = new QRadioButton(text, ftype_row);
        ftype_row->gap(6);
        ftype_row->place(button);
        ftype_row->gap(6);
        ftype_group->addButton(button);
        button->setChecked(type == FileType::video);
        _ftype_buttons.insert(type, button);
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                _on_ftype_change();
        });
    }
    ftype_row->stretch();
    _add_row(ftype_row, 12, 2);

    _add_mode_row({{SourceMode::Single, QStringLiteral("Single file")},
                   {SourceMode::Batch, QStringLiteral("Batch folder")}},
                  2,
                  4);
    _add_source_rows(VIDEO_TYPES, {}, 5);
    _add_output_row(5, false);
    _add_separator(8);

    // Both kinds' option rows stand between the separators; the file type shows one kind.
    auto *video_row = new LabelledRow(this, QStringLiteral("Output format:"));
    _video_box = new QComboBox(video_row);
    for (const VideoFormat &format : VIDEO_OUTPUT_FORMATS)
        _video_box->addItem(format.label);
    _video_box->setMinimumWidth(char_width(_video_box, 36) + 24);
    video_row->gap(4);
    video_row->place(_video_box);
    video_row->stretch();
    _video_row = _add_row(video_row, 5, 5);

    _rows = PhotoRows::make(this, false, 520);
    _add_row(_rows.format_row, 5, 5);
    _form->addWidget(_rows.note);
    _add_row(_rows.quality_row, 4, 4);
    connect(_rows.format_box,
            &QComboBox::currentTextChanged,
            this,
            &ConvertTab::_on_photo_fmt_change);
    connect(_rows.quality_slider, &QSlider::valueChanged, this, &ConvertTab::_update_qual_label);

    _warning = new QLabel(this);
    _warning->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _warning->setContentsMargins(30, 0, 30, 4);
    set_colours(_warning, {}, QStringLiteral("#ff8888"));
    _form->addWidget(_warning);

    _add_separator(8);
    _add_button_row(QStringLiteral("▶  Start Convert"), 200, 5);
    _add_log(10);
    _on_ftype_change();
}

ConvertTab::FileType ConvertTab::file_type() const
{
    return _ftype_buttons.value(FileType::photo)->isChecked() ? FileType::photo : FileType::video;
}

void ConvertTab::_on_ftype_change()
{
    const bool photo = file_type() == FileType::photo;
    _video_row->setVisible(!photo);
    _rows.format_row->setVisible(photo);
    _rows.note->setVisible(photo);
    _rows.quality_row->setVisible(photo);
    QStringList missing;
    if (photo) {
        _on_photo_fmt_change();
        const PhotoLibraries libraries = photo_libraries();
        if (!libraries.raw)
            missing << QStringLiteral("⚠  Not installed: ") + raw_decoder_missing_line();
        if (!libraries.image)
            missing << QStringLiteral("⚠  Not installed: ") + image_library_missing_line();
    }
    _warning->setText(missing.join(u'\n'));
    _warning->setVisible(!missing.isEmpty());
    file_picker()->set_filetypes(photo ? PHOTO_TYPES : VIDEO_TYPES);
}

void ConvertTab::_on_photo_fmt_change()
{
    _rows.show_format();
}

void ConvertTab::_update_qual_label()
{
    _rows.show_quality();
}

bool ConvertTab::_precheck()
{
    // Video work needs no image library.
    return file_type() == FileType::video || image_library_ready(this);
}

QStringList ConvertTab::_scan_extensions() const
{
    return file_type() == FileType::photo ? ALL_INPUT : VIDEO_EXTENSIONS;
}

void ConvertTab::_before_drop(const QList<QUrl> &urls)
{
    // Dropped photos turn the tab to photos, and dropped videos back to video.
    const FileType other = file_type() == FileType::photo ? FileType::video : FileType::photo;
    const QStringList &other_types = other == FileType::photo ? ALL_INPUT : VIDEO_EXTENSIONS;
    if (usable_count(urls) == 0 && ::usable_count(urls, other_types, _scan_filter()) > 0)
        _ftype_buttons.value(other)->setChecked(true);
}

QString ConvertTab::_nothing_found_text() const
{
    return file_type() == FileType::photo
               ? QStringLiteral("No photo/RAW files found in that folder.")
               : QStringLiteral("No video files found in that folder.");
}

void ConvertTab::_capture_batch()
{
    _is_photo = file_type() == FileType::photo;
}

const ConvertTab::VideoFormat &ConvertTab::_video_format() const
{
    for (const VideoFormat &format : VIDEO_OUTPUT_FORMATS) {
        if (format.label == _video_box->currentText())
            return format;
    }
    return VIDEO_OUTPUT_FORMATS.first();
}

QString ConvertTab::_output_name(const QString &src) const
{
    const QString base = file_stem(base_name(src)) + QStringLiteral("_converted");
    return _is_photo ? base + output_extension(_rows.format())
                     : base + u'.' + _video_format().extension;
}

QStringList ConvertTab::_job_args(const QString &in_path, const QString &out_path) const
{
    return QStringList{QStringLiteral("-y"), QStringLiteral("-i"), in_path} + _video_format().args
           + QStringList{out_path};
}

void ConvertTab::_run_job(const BatchJobPtr &job)
{
    if (!_is_photo) {
        BatchTab::_run_job(job);
        return;
    }
    // Converting here never resizes and never strips.
    PhotoOptions opts;
    opts.out_fmt = _rows.format();
    opts.quality = _rows.quality();
    opts.resize = ResizeMode::none;
    opts.strip_exif = false;
    _run_photo_job(job, opts);
}
