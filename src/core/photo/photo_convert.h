#pragma once

#include "photo_types.h"

#include <QString>

#include <atomic>

// Photo conversion: one photo file (camera RAW through LibRaw, anything else through libvips)
// in, one image file out, optionally scaled and stripped of personal metadata. No widgets; a
// PhotoJob runs one conversion on a pool thread.

// Loads, resizes and saves on the calling thread: empty on success, else the error's text. A
// save that fails part-way leaves nothing at `out`. Once *stop turns true the conversion ends
// at the next stage, or within its save, as failed.
QString convertPhoto(const QString &src,
                     const QString &out,
                     const PhotoOptions &opts,
                     const std::atomic<bool> *stop = nullptr);

// The log line that stands before a failed photo's result.
QString photoErrorLine(const QString &error);
