// An output's temporary file, and its commit under the final name.
#include "pending_output.h"

#include "file_system.h"
#include "names.h"
#include "temp_journal.h"
#include "trash.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Claims a hidden temporary file next to the wanted output, and later renames it into place
// without overwriting anything. The path in m_temp ties the steps together: reserve() sets it, a
// successful commit() or discard() clears it, and a failed commit() keeps it. A second reserve()
// first discards the file still held.
bool PendingOutput::reserve(const QString &finalPath, QString *error, const QString &ending)
{
    discard();
    m_final = finalPath;
    const QString name = baseName(finalPath);
    // The stem's length is where the extension starts: "holiday.MOV" has a stem of 7 characters,
    // leaving ".MOV"; ".mp4" is all stem, leaving nothing.
    const QString extension = !ending.isEmpty() ? ending : name.mid(fileStem(name).size());
    const QString folder = folderPart(finalPath);
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag;
        for (int i = 0; i < 8; ++i)
            tag += QLatin1Char(ALPHABET[QRandomGenerator::global()->bounded(36)]);
        // Hidden, so a file manager doesn't offer a file that is still being written.
        const QString temp = joinPath(folder, TEMP_NAME_PREFIX + tag + extension);
        // O_EXCL makes the check and the creation one step, so two jobs can't claim the same name.
        const int fd = ::open(QFile::encodeName(temp).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0666);
        if (fd >= 0) {
            ::close(fd);
            m_temp = temp;
            noteTempFile(temp);
            return true;
        }
        // Only a taken name is worth another tag; other errors would meet the next attempt too.
        if (errno != EEXIST) {
            if (error)
                *error = errnoText(errno);
            return false;
        }
    }
    if (error)
        *error = errnoText(EEXIST);
    return false;
}

// With nothing reserved it returns false and leaves *error untouched.
bool PendingOutput::commit(QString *error)
{
    if (m_temp.isEmpty())
        return false;
    m_wanted = m_final;
    m_displaced = Displaced::Nothing;
    // Reads errno, so it must run straight after the failed rename, before another call changes
    // it.
    const auto fail = [error] {
        if (error)
            *error = errnoText(errno);
        return false;
    };
    if (renameNoReplace(m_temp, m_final) == 0) {
        m_temp.clear();
        return true;
    }
    if (errno != EEXIST)
        return fail();
    // A folder under the name is never trashed for a file.
    struct stat info;
    // stat() follows links, so a link to a folder counts as a folder too.
    const bool isFolder = ::stat(QFile::encodeName(m_final).constData(), &info) == 0
                          && S_ISDIR(info.st_mode);
    if (!isFolder && moveToTrash(m_final)) {
        if (renameNoReplace(m_temp, m_final) == 0) {
            m_displaced = Displaced::ToTrash;
            m_temp.clear();
            return true;
        }
        // The name may have been taken again since the trashing; then numbering takes over.
        if (errno != EEXIST)
            return fail();
    }
    const QString folder = folderPart(m_final);
    const QString name = baseName(m_final);
    // Tries "name (2).ext", then "name (3).ext", until a rename succeeds or fails for another
    // reason than a taken name.
    for (int number = 2;; ++number) {
        const QString candidate = joinPath(folder, numberedName(name, number));
        if (renameNoReplace(m_temp, candidate) == 0) {
            m_final = candidate;
            m_displaced = Displaced::KeptAside;
            m_temp.clear();
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
}

void PendingOutput::discard()
{
    if (!m_temp.isEmpty())
        ::unlink(QFile::encodeName(m_temp).constData());
    m_temp.clear();
}
