// One photo's limits and the memory budget of photos decoded side by side.
#include "memory_budget.h"

#include "photo_types.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace {

// Refuses photos that are too large and makes concurrent decodes wait until their memory fits a
// shared budget. A claim draws a ticket, sleeps until its turn has come and enough bytes are free,
// and returns them when the claim object is destroyed. The limit for a single photo is separate:
// it can be overridden, while the shared budget is fixed at first use.
std::atomic<qint64> g_decodeLimit = 0;

// First come, first served: a large claim is never passed over by the small ones behind it.
class PhotoMemory
{
public:
    explicit PhotoMemory(qint64 budget)
        : m_budget(budget)
        , m_free(budget)
    {}

    qint64 take(qint64 bytes)
    {
        // The upper bound lets an oversized claim succeed once all else is returned; the lower one
        // keeps a granted claim from being 0, which MemoryClaim reads as "nothing taken".
        bytes = std::clamp<qint64>(bytes, 1, m_budget);
        QMutexLocker lock(&m_mutex);
        const quint64 ticket = m_nextTicket++;
        // With 300 of 1000 bytes free, a claim for 500 waits, and a later one for 100 waits behind
        // it.
        while (ticket != m_serving || bytes > m_free)
            m_changed.wait(&m_mutex);
        m_free -= bytes;
        ++m_serving;
        // The next ticket may already fit, and only its own thread can proceed, so all are woken
        // to check.
        m_changed.wakeAll();
        return bytes;
    }

    void give(qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_free += bytes;
        m_changed.wakeAll();
    }

private:
    const qint64 m_budget;
    QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_free;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

PhotoMemory &photoMemory()
{
    static PhotoMemory memory(photoMemoryBudget());
    return memory;
}

} // namespace

void checkPixels(qint64 w, qint64 h)
{
    if (w <= 0 || h <= 0)
        throw PhotoError(QStringLiteral("The photo has no pixels (%1 × %2).").arg(w).arg(h));
    if (w * h > MAX_PIXELS)
        throw PhotoError(QStringLiteral("The photo claims to be %1 × %2 pixels (%3 megapixels); "
                                        "photos above %4 megapixels are not opened.")
                             .arg(w)
                             .arg(h)
                             .arg(w * h / 1'000'000)
                             .arg(MAX_PIXELS / 1'000'000));
}

void checkDecodeMemory(qint64 bytes, qint64 w, qint64 h)
{
    const qint64 limit = photoDecodeLimit();
    if (bytes <= limit)
        return;
    constexpr qint64 mebibyte = 1024 * 1024;
    throw PhotoError(QStringLiteral("Decoding this photo (%1 × %2 pixels) would take about "
                                    "%3 MiB of memory, above the limit of %4 MiB for one photo "
                                    "on this computer.")
                         .arg(w)
                         .arg(h)
                         .arg((bytes + mebibyte - 1) / mebibyte)
                         .arg(limit / mebibyte));
}

MemoryClaim::~MemoryClaim()
{
    if (m_bytes > 0)
        photoMemory().give(m_bytes);
}

void MemoryClaim::take(qint64 bytes)
{
    // A second call does nothing: waiting for more while holding bytes could block forever.
    if (m_bytes == 0)
        m_bytes = photoMemory().take(bytes);
}

qint64 photoDecodeLimit()
{
    const qint64 limit = g_decodeLimit;
    return limit > 0 ? limit : photoMemoryBudget();
}

void setPhotoDecodeLimit(qint64 bytes)
{
    g_decodeLimit = bytes;
}

qint64 photoMemoryBudget()
{
    constexpr qint64 mebibyte = 1024 * 1024;
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    // 8 GiB of memory gives 2 GiB, 1 GiB gives the 512 MiB floor, and 32 GiB gives the 4 GiB
    // ceiling.
    return std::clamp(memory / 4, 512 * mebibyte, 4096 * mebibyte);
}

int photoThreads()
{
    // Each photo's decode runs on one core; libvips spreads the scaling and the save.
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}
