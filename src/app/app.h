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
    App();

    Prefs prefs;

    QTabWidget *notebook() const { return _notebook; }
    QWidget *header() const { return _header; }
    QWidget *status_bar() const { return _status_bar; }

    // Files and folders opened with the program (from a file manager's "Open with"): the tab
    // that takes most of them comes to the front with them in its source rows, as if dropped.
    void open_files(const QStringList &paths);

protected:
    // Asks before closing over a running job; the tabs stop their jobs as the window goes.
    void closeEvent(QCloseEvent *event) override;

private:
    void _apply_theme();
    void _build_header();
    void _build_tabs();
    void _build_status_bar();

    QWidget *_header = nullptr;
    QTabWidget *_notebook = nullptr;
    QWidget *_status_bar = nullptr;
};
