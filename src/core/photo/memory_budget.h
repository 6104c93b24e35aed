#pragma once

#include <QtGlobal>

// How much memory photos may take: one photo's limits, checked before it is decoded, and the
// budget that photos decoding side by side share.

// Refuses a picture of no pixels, or of more than MAX_PIXELS. Throws PhotoError.
void checkPixels(qint64 w, qint64 h);
// Refuses a decode that would hold more than one photo may, before it holds anything. Throws
// PhotoError.
void checkDecodeMemory(qint64 bytes, qint64 w, qint64 h);

// Photos decoded side by side share a memory budget: each decode claims the bytes its header
// says it will take, waits (first come, first served) while the others hold too much, and gives
// them back when the claim goes.
class MemoryClaim
{
public:
    MemoryClaim() = default;
    ~MemoryClaim();
    MemoryClaim(const MemoryClaim &) = delete;
    MemoryClaim &operator=(const MemoryClaim &) = delete;

    // Once per claim. A claim above the whole budget waits until it has all of it.
    void take(qint64 bytes);

private:
    qint64 m_bytes = 0;
};
// What all photo decodes together may claim: a quarter of the machine's memory, within bounds.
qint64 photoMemoryBudget();
// The most that one photo's decode may hold: a decoder that holds the whole picture (LibRaw,
// and libvips' loaders for progressive JPEG, interlaced PNG, WebP, HEIC and BMP) is not started
// on a photo that would take more. The budget, unless a test sets another; 0 puts it back.
qint64 photoDecodeLimit();
void setPhotoDecodeLimit(qint64 bytes);
// How many photos a batch converts at once: one per core, up to a few.
int photoThreads();
