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

    DavinciTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);

    void updateDesc();

    QComboBox *presetBox() const { return m_presetBox; }
    QLabel *descriptionLabel() const { return m_desc; }

protected:
    QStringList scanExtensions() const override { return VIDEO_EXTENSIONS; }
    ScanFilter scanFilter() const override { return ScanFilter::Ending; }
    QString nothingFoundText() const override;
    void captureBatch() override;
    QString outputName(const QString &src) const override;
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override;

private:
    const Preset &chosenPreset() const;

    QComboBox *m_presetBox = nullptr;
    QLabel *m_desc = nullptr;
    // The preset of the running batch, taken at Start.
    Preset m_batchPreset;
};
