#pragma once

// Helpers shared by the tests: stand-in programs on the search path, scoped environment
// variables, and a look at this process's children.

#include "core/choosers.h"
#include "core/files/disk_space.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QtTest>

#include <initializer_list>
#include <utility>

#include <unistd.h>

// A folder of stand-in programs, first on the search path for as long as it lives.
class ToolPath
{
public:
    ToolPath()
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_old);
    }
    ~ToolPath() { qputenv("PATH", m_old); }

    // Makes `name` run `target`.
    void add(const QString &name, const QString &target)
    {
        // Without the link the real program would run in its place.
        QVERIFY2(QFile::link(target, m_dir.filePath(name)), qPrintable(name));
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Environment variables set for one scope, restored after it.
class ScopedEnv
{
public:
    ScopedEnv(std::initializer_list<std::pair<const char *, QByteArray>> vars)
    {
        for (const auto &[name, value] : vars) {
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, value);
        }
    }
    ~ScopedEnv()
    {
        for (const Saved &s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

// A free-space figure in place of the file system's, for as long as it lives.
class ScopedFreeBytes
{
public:
    explicit ScopedFreeBytes(std::function<std::optional<qint64>(const QString &)> source)
    {
        setFreeBytesSource(std::move(source));
    }
    ~ScopedFreeBytes() { setFreeBytesSource({}); }
    Q_DISABLE_COPY_MOVE(ScopedFreeBytes)
};

inline void writeFile(const QString &path, const QByteArray &bytes = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Files (and, for names ending in "/", folders) below `root`, with their folders made.
inline void writeTree(const QString &root, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = root + u'/' + path;
        QVERIFY(QDir().mkpath(path.endsWith(u'/') ? full : QFileInfo(full).path()));
        if (!path.endsWith(u'/'))
            writeFile(full);
    }
}

// A folder nobody but its owner may list, for as long as this lives. Root may list anything, so
// a test run as root takes the identity of "nobody" meanwhile (the folders above must let
// others in).
class UnreadableFolder
{
public:
    explicit UnreadableFolder(const QString &path)
        : m_path(path)
    {
        QFile::setPermissions(m_path, {});
        if (::geteuid() == 0 && ::setegid(NOBODY) == 0 && ::seteuid(NOBODY) == 0)
            m_wasRoot = true;
    }
    ~UnreadableFolder()
    {
        if (m_wasRoot)
            QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Q_DISABLE_COPY_MOVE(UnreadableFolder)

private:
    static constexpr uid_t NOBODY = 65534; // and its group, nogroup
    QString m_path;
    bool m_wasRoot = false;
};

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Process ids of this process's children that still exist, reaped or not.
inline QList<qint64> childPids()
{
    QList<qint64> pids;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1())
            pids << pid;
    }
    return pids;
}

// KDE's chooser stood in for by tests/tools/kdialog for as long as this lives; it records
// its arguments, and answers from FAKE_KDIALOG_ANSWER and FAKE_KDIALOG_EXIT.
class FakeKdialog
{
public:
    FakeKdialog()
        : m_env{{"FAKE_KDIALOG_LOG", QFile::encodeName(m_dir.filePath(QStringLiteral("args")))}}
    {
        m_tools.add(QStringLiteral("kdialog"), QStringLiteral(FAKE_KDIALOG));
    }

    // The arguments of its last run.
    QStringList args() const
    {
        QFile file(m_dir.filePath(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        text.chop(1);
        return text.split(u'\n');
    }

private:
    QTemporaryDir m_dir;
    ToolPath m_tools;
    ScopedEnv m_env;
};

inline const QString VIDEO_PATTERNS = QStringLiteral(
    "*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.mpg *.mpeg *.wmv");
inline const FileTypes VIDEO_TYPES = {{QStringLiteral("Video files"), VIDEO_PATTERNS},
                                      {QStringLiteral("All files"), QStringLiteral("*.*")}};
