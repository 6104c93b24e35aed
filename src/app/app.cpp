#include "app.h"

#include "core/widgets.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/help_tab.h"
#include "tabs/photos_tab.h"
#include "tabs/ringtone_tab.h"
#include "tabs/settings_tab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

QFont shell_font(int point_size, bool bold)
{
    QFont font(QStringLiteral("Helvetica"), point_size);
    font.setBold(bold);
    return font;
}

QWidget *coloured_strip(QWidget *parent, const char *background, int height)
{
    auto *strip = new QFrame(parent);
    set_colours(strip, QString::fromLatin1(background));
    strip->setAutoFillBackground(true);
    strip->setFixedHeight(height);
    return strip;
}

QLabel *strip_label(QWidget *strip, const QString &text, int point_size, bool bold, const char *fg)
{
    auto *label = new QLabel(text, strip);
    label->setFont(shell_font(point_size, bold));
    set_colours(label, {}, QString::fromLatin1(fg));
    return label;
}

using MakeTab = Tab *(*) (QWidget *, Prefs &, const Colours &, const StatusCb &);

template<typename T>
Tab *make_tab(QWidget *parent, Prefs &prefs, const Colours &colours, const StatusCb &status_cb)
{
    return new T(parent, prefs, colours, status_cb);
}

} // namespace

App::App()
{
    setWindowTitle(QStringLiteral("Kettlereel ") + VERSION);
    resize(900, 680);
    setMinimumSize(760, 520);

    _apply_theme();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    _build_header();
    _build_tabs();
    _build_status_bar();
}

void App::_apply_theme()
{
    // Fusion is the toolkit's plain flat style: widgets take the colours they are given.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor("#1e1e2e"));
    palette.setColor(QPalette::WindowText, QColor("#ccccdd"));
    palette.setColor(QPalette::Button, QColor("#2a2a3e"));
    palette.setColor(QPalette::ButtonText, QColor("#ccccdd"));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#6e6e80"));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#6e6e80"));
    QApplication::setPalette(palette);

    QPalette group_box = palette;
    group_box.setColor(QPalette::WindowText, QColor("#888899"));
    QApplication::setPalette(group_box, "QGroupBox");
}

void App::_build_header()
{
    _header = coloured_strip(centralWidget(), "#e8a020", 42);
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(strip_label(_header,
                               QStringLiteral("  🎬  Kettlereel  ") + VERSION
                                   + QStringLiteral("   —   ") + TAGLINE,
                               11,
                               true,
                               "#1e1e2e"),
                   0,
                   Qt::AlignLeft | Qt::AlignVCenter);
    centralWidget()->layout()->addWidget(_header);
}

void App::_build_tabs()
{
    auto *frame = new QWidget(centralWidget());
    auto *margin = new QVBoxLayout(frame);
    margin->setContentsMargins(4, 4, 4, 4);
    _notebook = new QTabWidget(frame);
    _notebook->setDocumentMode(true);
    _notebook->tabBar()->setDrawBase(false);
    _notebook->tabBar()->setFont(shell_font(10, true));
    // Only the tab bar needs a style sheet. Kept off the pages: a style sheet above a widget
    // makes the toolkit drop the colours that the widget sets through its palette.
    _notebook->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background-color: #2a2a3e; color: #aaaacc; padding: 6px 14px; border: 0; }"
        "QTabBar::tab:selected { background-color: #1e1e2e; color: #e8a020; }"));
    margin->addWidget(_notebook);
    centralWidget()->layout()->addWidget(frame);

    // Tabs report their status here; the window shows none of it.
    const StatusCb status_cb = [](const QString &) {
    };
    const std::pair<const char *, MakeTab> tabs[] = {
        {"🗜  Compress", &make_tab<CompressTab>},
        {"🔄  Convert", &make_tab<ConvertTab>},
        {"📷  Photos", &make_tab<PhotosTab>},
        {"🎵  Audio", &make_tab<AudioTab>},
        {"🎬  DaVinci", &make_tab<DavinciTab>},
        {"🎵  Ringtone", &make_tab<RingtoneTab>},
        {"⚙  Settings", &make_tab<SettingsTab>},
        {"❓  Help", &make_tab<HelpTab>},
    };
    for (const auto &[label, make] : tabs) {
        Tab *tab = make(_notebook, prefs, COLOURS, status_cb);
        const int index = _notebook->addTab(tab,
                                            QStringLiteral("  %1  ").arg(QString::fromUtf8(label)));
        // Read out by its word alone, not the name of its picture.
        _notebook->tabBar()->setAccessibleTabName(index, QString::fromUtf8(label).section(u' ', -1));
    }
    _notebook->setCurrentIndex(0);
}

void App::open_files(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Videos go to Compress, photos to Photos, sound to Audio; anything else to Compress, whose
    // log says what it can't take.
    BatchTab *const candidates[] = {_notebook->findChild<CompressTab *>(),
                                    _notebook->findChild<PhotosTab *>(),
                                    _notebook->findChild<AudioTab *>()};
    BatchTab *chosen = candidates[0];
    qsizetype most = 0;
    for (BatchTab *tab : candidates) {
        if (const qsizetype count = tab->usable_count(urls); count > most) {
            chosen = tab;
            most = count;
        }
    }
    _notebook->setCurrentWidget(chosen);
    chosen->_take_drop(urls);
}

void App::closeEvent(QCloseEvent *event)
{
    bool running = false;
    for (int i = 0; i < _notebook->count(); ++i) {
        if (auto *tab = qobject_cast<Tab *>(_notebook->widget(i)); tab && tab->is_running())
            running = true;
    }
    if (running
        && !message_box(this,
                        BoxKind::Question,
                        QStringLiteral("Quit Kettlereel?"),
                        QStringLiteral("A job is still running. Quit anyway?\n\n"
                                       "Running jobs will be stopped and their unfinished "
                                       "files removed."))) {
        event->ignore();
        return;
    }
    event->accept();
}

void App::_build_status_bar()
{
    _status_bar = coloured_strip(centralWidget(), "#111120", 22);
    auto *row = new QHBoxLayout(_status_bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->addStretch(1);
    row->addWidget(strip_label(_status_bar,
                               QStringLiteral("Kettlereel — ") + WEB_ADDRESS,
                               8,
                               false,
                               "#555566"),
                   0,
                   Qt::AlignRight | Qt::AlignVCenter);
    centralWidget()->layout()->addWidget(_status_bar);
}
