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
        QStringList codecArgs;
    };
    static const QList<Format> AUDIO_FORMATS;
    static const QStringList SAMPLE_RATES;

    AudioTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);
    QString recipe() const override;

    // The argument list for one source and the chosen format's extension.
    QPair<QStringList, QString> buildArgs(const QString &src, const QString &out) const;

    QComboBox *formatBox() const { return m_formatBox; }
    QComboBox *rateBox() const { return m_rateBox; }
    QCheckBox *stripVideoCheck() const { return m_stripVideo; }

protected:
    QStringList scanExtensions() const override { return mediaExtensions(MediaKind::AudioSource); }
    ScanFilter scanFilter() const override { return ScanFilter::Ending; }
    QString nothingFoundText() const override;
    OutputNamer outputNamer() const override;
    QStringList jobArgs(const QString &inPath, const QString &outPath) const override
    {
        return buildArgs(inPath, outPath).first;
    }
    // The reports give the creation date the output keeps and, since a WAV's size follows
    // from the sound's length, the room Start checks there is for a WAV.
    bool readsSources() const override { return true; }
    bool joinsSoundOnly() const override { return true; }
    bool readsAllFirst() const override { return isWav(); }
    std::optional<qint64> outputBytes(const MediaInfo &info) const override;

private:
    bool isWav() const;
    const Format &format() const;

    QComboBox *m_formatBox = nullptr;
    QComboBox *m_rateBox = nullptr;
    QCheckBox *m_stripVideo = nullptr;
};
