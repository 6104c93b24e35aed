#pragma once

#include <QString>

#include <functional>

// Product facts shown in the window title, the header strip, the status bar and the
// Settings footer. Each lives here and nowhere else.
inline const QString VERSION = QStringLiteral("v0.3.0");
inline const QString TAGLINE = QStringLiteral(
    "Shrink, convert and tidy your own videos, music and photos");
inline const QString WEB_ADDRESS = QStringLiteral("kettlereel.example.org");

// The palette handed to every tab.
struct Colours
{
    QString BG = QStringLiteral("#1e1e2e");
    QString PANEL = QStringLiteral("#2a2a3e");
    QString FG = QStringLiteral("#ccccdd");
    QString ACCENT = QStringLiteral("#e8a020");
    QString ENTRY = QStringLiteral("#2a2a3e");
    QString ENTRY_FG = QStringLiteral("#ccccdd");
    QString BUTTON = QStringLiteral("#2a2a3e");
    QString BTN_FG = QStringLiteral("#ccccdd");
    QString SUCCESS = QStringLiteral("#2e7d32");
    QString WARN = QStringLiteral("#b8860b");
    QString ERROR = QStringLiteral("#c62828");
    QString BORDER = QStringLiteral("#383d4a");
    QString SUBTEXT = QStringLiteral("#888899");
};

inline const Colours COLOURS;

// Tabs report short status texts through this; the window accepts them and shows nothing.
using StatusCb = std::function<void(const QString &)>;
