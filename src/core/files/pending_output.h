#pragma once

#include <QString>

// Putting a finished output in place: written under a temporary name in its own folder and
// moved into place only when the job succeeds, so no half-written file ever stands under the
// output's name. The temporary name ends in the output's extension, which tools read the
// container from. No file is ever destroyed by an output: one that stands under the final name
// goes to the desktop Trash, and where the Trash can't take it the output takes a numbered
// free name.
class PendingOutput
{
public:
    // What became of a file that stood under the final name.
    enum class Displaced {
        Nothing,   // the name was free
        ToTrash,   // the older file is in the Trash
        KeptAside, // the older file stays; the output took a numbered name (finalPath())
    };

    // Reserves a fresh temporary file beside `finalPath`, ending in `extension` (with its dot)
    // or else in the final name's own. False (and *error) when the folder can't take one.
    bool reserve(const QString &finalPath, QString *error = nullptr, const QString &extension = {});
    // Moves the temporary file to the final name. On failure the temporary file stays, for
    // the caller to keep or discard.
    bool commit(QString *error = nullptr);
    // Removes the temporary file, if any.
    void discard();

    QString finalPath() const { return m_final; }
    QString tempPath() const { return m_temp; }
    // After a commit: what became of the file under the name first wanted, `wantedPath()`.
    Displaced displaced() const { return m_displaced; }
    QString wantedPath() const { return m_wanted; }

private:
    QString m_final;
    QString m_temp;
    QString m_wanted;
    Displaced m_displaced = Displaced::Nothing;
};
