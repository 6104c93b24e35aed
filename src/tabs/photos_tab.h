#pragma once

#include "batch_tab.h"
#include "core/photo/formats.h"
#include "core/photo/memory_budget.h"
#include "ui/photo_rows.h"

class QComboBox;
class QSlider;

// Photos, camera RAW included, converted to JPEG, PNG, TIFF, WebP or BMP, optionally scaled
// and stripped of personal metadata or of the location alone.
class PhotosTab : public BatchTab
{
    Q_OBJECT
public:
    PhotosTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    QString recipe() const override;

    void onFmtChange();
    void updateQualLabel();
    void onResizeMode();
    void checkDeps();

    ResizeMode resizeMode() const;
    // The next job's options from the form. False when an entry that the chosen resize mode
    // uses holds no whole number; *error then names the entry.
    bool photoOptions(PhotoOptions *opts, QString *error) const;

    QComboBox *formatBox() const { return m_rows.formatBox; }
    QLabel *noteLabel() const { return m_rows.note; }
    QSlider *qualitySlider() const { return m_rows.qualitySlider; }
    QLabel *qualityLabel() const { return m_rows.qualityLabel; }
    QRadioButton *resizeButton(ResizeMode mode) const { return m_resizeButtons.value(mode); }
    QLineEdit *widthEntry() const { return m_widthEntry; }
    QLineEdit *pctEntry() const { return m_pctEntry; }
    QLineEdit *longSideEntry() const { return m_longSideEntry; }
    QCheckBox *stripCheck() const { return m_stripCheck; }
    QCheckBox *locationCheck() const { return m_locationCheck; }

protected:
    bool precheck() override;
    QStringList scanExtensions() const override { return mediaExtensions(MediaKind::Photo); }
    ScanFilter scanFilter() const override { return ScanFilter::Suffix; }
    QString nothingFoundText() const override;
    OutputNamer outputNamer() const override;
    QString renameExtension() const override { return outputExtension(m_rows.format()); }
    Job *makeJob(const QString &source, const QString &out) override;
    int parallelJobs() const override { return photoThreads(); }

private:
    // A row of one check box at its left edge, below the rows before it.
    QCheckBox *checkRow(const QString &text, int top);

    PhotoRows m_rows;
    QMap<ResizeMode, QRadioButton *> m_resizeButtons;
    QLineEdit *m_widthEntry = nullptr;
    QLineEdit *m_pctEntry = nullptr;
    QLineEdit *m_longSideEntry = nullptr;
    QCheckBox *m_stripCheck = nullptr;
    QCheckBox *m_locationCheck = nullptr;
};
