#pragma once

#include "batch_tab.h"

#include "core/media/resolve_import.h"

#include <QFutureWatcher>
#include <QPointer>

class QComboBox;
template<typename T>
class QFutureWatcher;

// Footage made ready for DaVinci Resolve with one of its fixed presets, and a check that says
// what the free edition on Linux will make of the chosen files.
class DavinciTab : public BatchTab
{
    Q_OBJECT
public:
    struct Preset
    {
        const char *key; // how the preferences remember it
        QString name;
        QString description;
        QString extension;
        QStringList args; // between the source and the output
        QString suffix;
        // Kinds of output whose size the tab can tell before Start, to check the room for them.
        enum class Size { Unknown, Wav, DnxhrHq } size = Size::Unknown;
        // The output has a constant frame rate: the source's nominal rate.
        bool constantRate = false;
    };
    static const QList<Preset> PRESETS;
    // The row of the preset stored under `key`; the one for Linux when none is.
    static int presetIndex(const QString &key);

    DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    QString recipe() const override;

    // The preset that makes files the free edition on Linux takes.
    static const Preset &linuxPreset() { return PRESETS.last(); }
    // Whether the preset's output holds a picture.
    static bool hasPicture(const Preset &preset);

    void updateDesc();
    // Reads the chosen file, or the folder's videos, and writes in the log what the free
    // DaVinci Resolve on Linux will do with each.
    void checkImport();

    QComboBox *presetBox() const { return m_presetBox; }
    QLabel *descriptionLabel() const { return m_desc; }
    QPushButton *importCheckButton() const { return m_checkButton; }
    bool isCheckingImport() const { return m_importProber || m_importScan; }

protected:
    QStringList scanExtensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter scanFilter() const override { return ScanFilter::Ending; }
    QString nothingFoundText() const override;
    void captureBatch() override;
    OutputNamer outputNamer() const override;
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override;
    // The reports give the rate, the size and whether the picture is HDR.
    bool readsSources() const override { return true; }
    bool readsAllFirst() const override { return m_batchPreset.size != Preset::Size::Unknown; }
    QString sourceNote(const QString &source) const override;
    std::optional<qint64> outputBytes(const MediaInfo &info) const override;
    void runningChanged(bool running) override;

private:
    const Preset &chosenPreset() const;
    // Files of a folder are named by their path below it.
    void probeForImport(const QStringList &files, const QString &folder = {});
    void stopImportCheck();

    QComboBox *m_presetBox = nullptr;
    QLabel *m_desc = nullptr;
    // The preset of the running batch, taken at Start.
    Preset m_batchPreset;

    QPushButton *m_checkButton = nullptr;
    QPointer<QFutureWatcher<QStringList>> m_importScan;
    QPointer<MediaProber> m_importProber;
};

// What the log says about one file in the import check: a verdict line, then one line per
// problem and the preset that mends them.
QStringList importReportLines(const QString &name,
                              const MediaInfo &info,
                              const ImportReport &report);
