#pragma once

#include "core/prefs.h"

#include <QMainWindow>

class QLabel;
class QTabWidget;

// The one main window: header strip, the notebook with the eight tabs, status bar.
class App : public QMainWindow
{
    Q_OBJECT
public:
    // The preferences are made before the window and outlive it and its tabs.
    explicit App(Prefs &prefs);

    Prefs &prefs() const { return m_prefs; }

    QTabWidget *notebook() const { return m_notebook; }
    QWidget *header() const { return m_header; }
    QWidget *statusBar() const { return m_statusBar; }

    // Files and folders opened with the program (from a file manager's "Open with"): the tab
    // that takes most of them comes to the front with them in its source rows, as if dropped.
    void openFiles(const QStringList &paths);

protected:
    // Asks before closing over a running job; the tabs stop their jobs as the window goes.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();
    void buildHeader();
    void buildTabs();
    void buildStatusBar();
    // Narrows the tabs' side padding as far as the window needs to show every tab's label
    // whole, without scroll arrows.
    void fitTabs();
    // Gives the focus to the first control of the tab just shown.
    void focusFirstControl();

    Prefs &m_prefs;
    QWidget *m_header = nullptr;
    QTabWidget *m_notebook = nullptr;
    QWidget *m_statusBar = nullptr;
    // The width of the tab labels alone, and the side padding they have now.
    int m_tabTextWidth = 0;
    int m_tabPadding = -1;
};

// Ends the program's event loop at once, for the end of a desktop session: no question, as
// Quit would ask over a running job (QCoreApplication::quit first closes the windows, which
// asks). The window then goes as main() ends, stopping the jobs and removing their files.
void quitAtOnce();
