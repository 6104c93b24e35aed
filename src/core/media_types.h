#pragma once

#include "choosers.h"

#include <QStringList>

// The files each tab takes, written once: a tab's file-dialog list and the endings that its
// folder scan and drops accept both come from this table.
enum class MediaKind {
    Video,          // Compress and DaVinci Safe
    ConvertVideo,   // the Convert tab's videos
    Photo,          // the Photos tab
    ConvertPhoto,   // the Convert tab's photos
    AudioSource,    // the Audio tab: videos and sound files
    RingtoneSource, // the Ringtone tab
};

// The kind's endings (lower case, with the dot) in the order its dialog entry lists them.
const QStringList &mediaExtensions(MediaKind kind);
// The file-dialog list: the kind's files, any narrower choices, then "All files".
const FileTypes &mediaFileTypes(MediaKind kind);

// Camera RAW endings: such files go to the RAW decoder.
const QStringList &rawPhotoExtensions();
