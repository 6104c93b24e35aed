#pragma once

#include "photo_types.h"

#include <QList>
#include <QString>

#include <optional>

// The output formats as the window lists them, and what each one's files are called.

// What the window shows for an output format and how its files are named.
struct PhotoFormatInfo
{
    PhotoFormat format;
    QString name;      // as the window lists it
    QString extension; // of the files it writes
    QString note;      // shown below the format box
    bool quality;      // whether the quality setting means anything for it
};

// Every output format, in the order the window lists them.
const QList<PhotoFormatInfo> &photoFormats();
const PhotoFormatInfo &photoFormatInfo(PhotoFormat format);
// The format the window calls `name` ("JPEG", "WebP"…), if any.
std::optional<PhotoFormat> photoFormatNamed(const QString &name);
QString outputExtension(PhotoFormat format);
bool qualityApplies(PhotoFormat format);
// The canonical text of what shapes a photo's output: only the values the options make use of
// (the quality where it applies, the size of the resize chosen, the location only when the
// rest of the metadata stays), so a change to an unused one redoes nothing.
QString photoRecipe(const PhotoOptions &opts);
