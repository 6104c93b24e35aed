/*
 * Converts videos through ffmpeg and photos through photo jobs from one form, with BatchTab
 * running the work. The radio buttons choose the kind, and onFtypeChange() then shows that kind's
 * option rows, warning and file types. captureBatch() copies the kind into m_isPhoto, and the
 * overrides that name outputs, estimate sizes and make jobs go by that copy rather than by the
 * buttons. The video format is read from the combo box at each call, through its row in
 * VIDEO_OUTPUT_FORMATS.
 */
#include "convert_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/files/scan.h"
#include "core/jobs/batch_runner.h"
#include "core/photo/photo_job.h"

#include "core/media/video_args.h"
#include "core/photo/formats.h"
#include "core/photo/libraries.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

// The combo box keeps each entry's row in this list as its item data, and videoFormat() turns it
// back into an entry. Two entries share the mp4 extension, so code that must tell formats apart
// has to look at the arguments too. The arguments go between source and output as they stand here.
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

// The media each file type takes.
static MediaKind mediaOf(ConvertTab::FileType type)
{
    return type == ConvertTab::FileType::Photo ? MediaKind::ConvertPhoto : MediaKind::ConvertVideo;
}

static BatchTexts convertTexts()
{
    BatchTexts texts;
    texts.noFolder = QStringLiteral("Please select a folder.");
    texts.status = QStringLiteral("Converting: %1");
    texts.complete = QStringLiteral("✅  Conversion complete.");
    return texts;
}

ConvertTab::ConvertTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::A, convertTexts())
{
    auto *ftypeRow = new LabelledRow(this, QStringLiteral("File type:"));
    auto *ftypeGroup = new QButtonGroup(this);
    for (const auto &[type, text] :
         {std::pair{FileType::Video, QStringLiteral("Video")},
          std::pair{FileType::Photo, QStringLiteral("Photo / RAW  (NEF, CR2, JPG …)")}}) {
        auto *button = new QRadioButton(text, ftypeRow);
        ftypeRow->gap(6);
        ftypeRow->place(button);
        ftypeRow->gap(6);
        ftypeGroup->addButton(button);
        // Checked before the connect below, so this first toggle doesn't run onFtypeChange() while
        // the rows it shows and hides are still null.
        button->setChecked(type == FileType::Video);
        m_ftypeButtons.insert(type, button);
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            // One click toggles both buttons, one off and one on; acting only on the one turned on
            // gives a single call per change.
            if (on)
                onFtypeChange();
        });
    }
    addRow(ftypeRow, 12, 2);

    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Batch, QStringLiteral("Batch folder")}},
               2,
               4);
    addSourceRows(mediaFileTypes(MediaKind::ConvertVideo), {}, 5);
    addTrimRow(5);
    addJoinRows(5);
    addOutputRow(5, false);
    addSeparator(8);

    // Both kinds' option rows stand between the separators; the file type shows one kind.
    auto *videoRow = new LabelledRow(this, QStringLiteral("Output format:"));
    m_videoBox = new QComboBox(videoRow);
    for (int row = 0; row < VIDEO_OUTPUT_FORMATS.size(); ++row)
        m_videoBox->addItem(VIDEO_OUTPUT_FORMATS.at(row).label, row);
    m_videoBox->setMinimumWidth(charWidth(m_videoBox, 36) + 24);
    videoRow->gap(4);
    videoRow->place(m_videoBox);
    videoRow->gap(16);
    m_removeLocationCheck = videoRow->place(makeRemoveLocationCheck(videoRow));
    videoRow->gap(16);
    QCheckBox *evenVolume = videoRow->place(
        makeEvenVolumeCheck(videoRow,
                            QStringLiteral("\nNot with the formats that copy the streams: a "
                                           "copy can't change the sound.")));
    // A stream copy can't change the sound.
    connect(m_videoBox, &QComboBox::currentIndexChanged, evenVolume, [this, evenVolume] {
        evenVolume->setEnabled(!isStreamCopy());
    });
    // The box selected its first item before the connect above, so the starting state has to be
    // set directly.
    evenVolume->setEnabled(!isStreamCopy());
    m_videoRow = addRow(videoRow, 5, 5);

    m_rows = PhotoRows::make(this, false, 520);
    addRow(m_rows.formatRow, 5, 5);
    m_form->addWidget(m_rows.note);
    addRow(m_rows.qualityRow, 4, 4);
    connect(m_rows.formatBox, &QComboBox::currentIndexChanged, this, &ConvertTab::onPhotoFmtChange);
    connect(m_rows.qualitySlider, &QSlider::valueChanged, this, &ConvertTab::updateQualLabel);

    m_warning = new QLabel(this);
    m_warning->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_warning->setContentsMargins(30, 0, 30, 4);
    setColours(m_warning, {}, QStringLiteral("#ff8888"));
    m_form->addWidget(m_warning);

    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Start Convert"), 200, 5);
    addLog(10);
    // This comes last because it touches both kinds' rows, the warning label and the file picker,
    // which must all exist by now.
    onFtypeChange();
}

ConvertTab::FileType ConvertTab::fileType() const
{
    return m_ftypeButtons.value(FileType::Photo)->isChecked() ? FileType::Photo : FileType::Video;
}

void ConvertTab::onFtypeChange()
{
    const bool photo = fileType() == FileType::Photo;
    m_videoRow->setVisible(!photo);
    m_rows.formatRow->setVisible(photo);
    m_rows.note->setVisible(photo);
    m_rows.qualityRow->setVisible(photo);
    // Stays empty for video, which hides the warning label as well as clearing it. For photos both
    // libraries can be missing, and the label then holds a line for each.
    QStringList missing;
    if (photo) {
        onPhotoFmtChange();
        const PhotoLibraries libraries = photoLibraries();
        if (!libraries.raw)
            missing << QStringLiteral("⚠  Not installed: ") + rawDecoderMissingLine();
        if (!libraries.image)
            missing << QStringLiteral("⚠  Not installed: ") + imageLibraryMissingLine();
    }
    m_warning->setText(missing.join(u'\n'));
    m_warning->setVisible(!missing.isEmpty());
    filePicker()->setFiletypes(mediaFileTypes(mediaOf(fileType())));
    showEditRows();
}

void ConvertTab::onPhotoFmtChange()
{
    m_rows.showFormat();
}

void ConvertTab::updateQualLabel()
{
    m_rows.showQuality();
}

bool ConvertTab::precheck()
{
    // Video work needs no image library.
    return fileType() == FileType::Video || imageLibraryReady(this);
}

QStringList ConvertTab::scanExtensions() const
{
    return mediaExtensions(mediaOf(fileType()));
}

void ConvertTab::beforeDrop(const QList<QUrl> &urls)
{
    // Dropped photos turn the tab to photos, and dropped videos back to video.
    const FileType other = fileType() == FileType::Photo ? FileType::Video : FileType::Photo;
    // The type changes only when the drop holds nothing for the present one and something for the
    // other, so a mixed drop leaves it alone. The leading :: reaches the free function, which the
    // tab's own usableCount() would hide. Checking the button runs onFtypeChange() through its
    // toggled signal, so the rows and the picker follow at once.
    if (usableCount(urls) == 0
        && ::usableCount(urls, mediaExtensions(mediaOf(other)), scanFilter()) > 0)
        m_ftypeButtons.value(other)->setChecked(true);
}

QString ConvertTab::nothingFoundText() const
{
    return fileType() == FileType::Photo
               ? QStringLiteral("No photo/RAW files found in that folder.")
               : QStringLiteral("No video files found in that folder.");
}

void ConvertTab::captureBatch()
{
    // Jobs of one batch are made at different times; with this copy, a click on the file type in
    // between doesn't turn the later ones into the other kind.
    m_isPhoto = fileType() == FileType::Photo;
}

const ConvertTab::VideoFormat &ConvertTab::videoFormat() const
{
    return VIDEO_OUTPUT_FORMATS.at(m_videoBox->currentData().toInt());
}

BatchTab::OutputNamer ConvertTab::outputNamer() const
{
    // The table's extensions have no dot, so one is put in front here, while outputExtension() is
    // used as it comes. The lambda holds the result by value, so a later change of the box doesn't
    // alter the names it makes. With an MP4 format, clip.avi becomes clip_converted.mp4.
    const QString extension = m_isPhoto ? outputExtension(m_rows.format())
                                        : u'.' + videoFormat().extension;
    return [extension](const QString &src) {
        return fileStem(baseName(src)) + QStringLiteral("_converted") + extension;
    };
}

QString ConvertTab::recipe() const
{
    if (m_isPhoto)
        return photoRecipe(photoOptions());
    // For the first format with the location kept, this reads "video=mp4 -c:v libx264 -c:a aac",
    // then "remove_location=0" on its own line.
    return QStringLiteral("video=%1 %2\nremove_location=%3")
        .arg(videoFormat().extension,
             videoFormat().args.join(u' '),
             QString::number(int(m_removeLocationCheck->isChecked())));
}

PhotoOptions ConvertTab::photoOptions() const
{
    // Converting here never resizes and never strips.
    PhotoOptions opts;
    opts.outFmt = m_rows.format();
    opts.quality = m_rows.quality();
    opts.resize = ResizeMode::None;
    opts.stripExif = false;
    return opts;
}

bool ConvertTab::isStreamCopy() const
{
    // The whole list is compared, so a copy format given one more argument would count as a
    // re-encode: jobArgs() would tone-map it and outputBytes() would give no size.
    return videoFormat().args == QStringList{QStringLiteral("-c"), QStringLiteral("copy")};
}

QStringList ConvertTab::jobArgs(const QString &inPath, const QString &outPath) const
{
    // Without a report the arguments go out with no tone mapping. A stream copy gets none either,
    // because ffmpeg can't filter a picture that it doesn't decode.
    const MediaInfo *info = sourceReport(inPath);
    const QStringList args = withSourceTags(QStringList{QStringLiteral("-y"),
                                                        QStringLiteral("-i"),
                                                        inPath}
                                                + videoFormat().args + QStringList{outPath},
                                            m_removeLocationCheck->isChecked(),
                                            OutputKind::Video);
    return info && info->video && !isStreamCopy() ? toneMappedArgs(args, *info->video) : args;
}

bool ConvertTab::readsSources() const
{
    // A copy's report tells a turned clip, and a re-encode's an HDR one.
    return !m_isPhoto;
}

QString ConvertTab::sourceNote(const QString &source) const
{
    const MediaInfo *info = sourceReport(source);
    if (!info || !info->video)
        return {};
    if (!isStreamCopy())
        return toneMapNote(hdrKind(*info->video));
    // Matroska can't carry the rotation flag in this ffmpeg: a copy of a portrait phone clip
    // would play on its side, and a copy can't turn the picture itself.
    if (info->video->rotation % 360 == 0 || videoFormat().extension != u"mkv")
        return {};
    // The remainder keeps its sign in C++, hence the abs(): -90 gives -90 and 270 gives 90, both
    // sideways, while 180 gives 0.
    const bool sideways = std::abs(info->video->rotation % 180) == 90;
    return QStringLiteral("⚠  This clip is recorded turned, with a flag that MKV can't keep in a "
                          "stream copy: the copy will play ")
           + (sideways ? QStringLiteral("sideways") : QStringLiteral("upside down"))
           + QStringLiteral(". “MOV  (copy streams)” keeps it upright.");
}

// Gives a size only where the source tells it; a re-encode, a photo or a failed report gives
// nullopt. A trimmed copy is scaled by time: 60 seconds from a 600-second file of 1,000,000,000
// bytes count as 100,000,000. With a duration of 0 there is nothing to divide by, so the whole
// size is taken.
std::optional<qint64> ConvertTab::outputBytes(const MediaInfo &info) const
{
    if (!info.ok() || m_isPhoto || !isStreamCopy())
        return std::nullopt;
    // A join by copy is all its files.
    if (const JoinPlan *join = batchJoin(); join && join->way == JoinWay::Copy)
        return join->sourceBytes();
    // A part copies about its share of the file.
    return info.duration > 0 ? qint64(double(info.size) * outputLength(info) / info.duration)
                             : info.size;
}

Job *ConvertTab::makeJob(const QString &source, const QString &out)
{
    if (!m_isPhoto)
        return BatchTab::makeJob(source, out);
    // The options are read from the form here, as each job is made, so a job keeps its own set
    // once it exists.
    return new PhotoJob(source, out, photoOptions(), runner()->pool());
}
