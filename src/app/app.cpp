#include "app.h"

#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/help_tab.h"
#include "tabs/photos_tab.h"
#include "tabs/ringtone_tab.h"
#include "tabs/settings_tab.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QFont shellFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Helvetica"), pointSize);
    font.setBold(bold);
    return font;
}

QWidget *colouredStrip(QWidget *parent, const char *background, int height)
{
    auto *strip = new QFrame(parent);
    setColours(strip, QString::fromLatin1(background));
    strip->setAutoFillBackground(true);
    strip->setFixedHeight(height);
    return strip;
}

QLabel *stripLabel(QWidget *strip, const QString &text, int pointSize, bool bold, const char *fg)
{
    auto *label = new QLabel(text, strip);
    label->setFont(shellFont(pointSize, bold));
    setColours(label, {}, QString::fromLatin1(fg));
    return label;
}

// Fusion outlines check boxes and radio buttons in a shade of the window's own colour, which
// on a dark window leaves an empty box next to invisible; a light edge over it makes each one
// stand out (about 4.7:1 against the window).
class ThemeStyle : public QProxyStyle
{
public:
    ThemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    void drawPrimitive(PrimitiveElement element,
                       const QStyleOption *option,
                       QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(QColor(COLOURS.SUBTEXT), 1));
        painter->setBrush(Qt::NoBrush);
        const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(edge);
        else
            painter->drawRoundedRect(edge, 1.5, 1.5);
        painter->restore();
    }
};

// Every role is given: one left at Fusion's light default shows as a white box on the dark
// window, or as dark text on it. Each text reaches 4.5:1 against the ground it is drawn on,
// disabled ones too, which are only dimmer; the window looks the same whether it is active or
// not.
QPalette darkPalette()
{
    const Colours &c = COLOURS;
    const QColor dimmed("#a0a0b2");
    struct Role
    {
        QPalette::ColorRole role;
        QColor normal;
        QColor disabled;
    };
    const Role roles[] = {
        {QPalette::Window, QColor(c.BG), QColor(c.BG)},
        {QPalette::WindowText, QColor(c.FG), dimmed},
        {QPalette::Base, QColor(c.ENTRY), QColor(c.BG)},
        {QPalette::AlternateBase, QColor("#303046"), QColor("#24243a")},
        {QPalette::Text, QColor(c.ENTRY_FG), dimmed},
        {QPalette::PlaceholderText, QColor("#9a9aab"), QColor("#9a9aab")},
        // A disabled button sinks into the window, so its dimmed text still stands out.
        {QPalette::Button, QColor(c.BUTTON), QColor(c.BG)},
        {QPalette::ButtonText, QColor(c.BTN_FG), dimmed},
        {QPalette::BrightText, QColor("#ffffff"), QColor("#ffffff")},
        // Selected rows and text, the busy bar's block: the accent, as on the header strip.
        {QPalette::Highlight, QColor(c.ACCENT), QColor("#4a4a60")},
        {QPalette::HighlightedText, QColor(c.BG), QColor(c.FG)},
        {QPalette::ToolTipBase, QColor("#2a2a3e"), QColor("#2a2a3e")},
        {QPalette::ToolTipText, QColor("#e8e8f0"), QColor("#e8e8f0")},
        {QPalette::Link, QColor("#8ab4f8"), dimmed},
        {QPalette::LinkVisited, QColor("#c58af9"), dimmed},
        // Bevels: lighter than a button above it, darker below. Mid is Fusion's own frame
        // colour (the window's, darkened), which the busy bar's frame takes while it runs.
        {QPalette::Light, QColor("#3e3e56"), QColor("#3e3e56")},
        {QPalette::Midlight, QColor("#34344a"), QColor("#34344a")},
        {QPalette::Mid, QColor(c.BG).darker(140), QColor(c.BG).darker(140)},
        {QPalette::Dark, QColor("#111119"), QColor("#111119")},
        {QPalette::Shadow, QColor("#0a0a10"), QColor("#0a0a10")},
    };
    QPalette palette;
    for (const Role &r : roles) {
        palette.setColor(QPalette::Active, r.role, r.normal);
        palette.setColor(QPalette::Inactive, r.role, r.normal);
        palette.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    return palette;
}

using MakeTab = Tab *(*) (QWidget *, Prefs &, const Colours &, const StatusCb &);

template<typename T>
Tab *makeTab(QWidget *parent, Prefs &prefs, const Colours &colours, const StatusCb &statusCb)
{
    return new T(parent, prefs, colours, statusCb);
}

} // namespace

App::App(Prefs &prefs)
    : m_prefs(prefs)
{
    setWindowTitle(QStringLiteral("Kettlereel ") + VERSION);
    resize(900, 680);
    setMinimumSize(760, 520);

    applyTheme();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    buildHeader();
    buildTabs();
    buildStatusBar();
}

void App::applyTheme()
{
    // Fusion is the toolkit's plain flat style: widgets take the colours they are given.
    QApplication::setStyle(new ThemeStyle);
    QApplication::setPalette(darkPalette());

    QPalette groupBox = QApplication::palette();
    groupBox.setColor(QPalette::WindowText, QColor("#888899"));
    QApplication::setPalette(groupBox, "QGroupBox");
}

void App::buildHeader()
{
    m_header = colouredStrip(centralWidget(), "#e8a020", 42);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(stripLabel(m_header,
                              QStringLiteral("  🎬  Kettlereel  ") + VERSION
                                  + QStringLiteral("   —   ") + TAGLINE,
                              11,
                              true,
                              "#1e1e2e"),
                   0,
                   Qt::AlignLeft | Qt::AlignVCenter);
    centralWidget()->layout()->addWidget(m_header);
}

void App::buildTabs()
{
    auto *frame = new QWidget(centralWidget());
    auto *margin = new QVBoxLayout(frame);
    margin->setContentsMargins(4, 4, 4, 4);
    m_notebook = new QTabWidget(frame);
    m_notebook->setDocumentMode(true);
    m_notebook->tabBar()->setDrawBase(false);
    m_notebook->tabBar()->setFont(shellFont(10, true));
    margin->addWidget(m_notebook);
    centralWidget()->layout()->addWidget(frame);

    // Tabs report their status here; the window shows none of it.
    const StatusCb statusCb = [](const QString &) {
    };
    const std::pair<const char *, MakeTab> tabs[] = {
        {"🗜  Compress", &makeTab<CompressTab>},
        {"🔄  Convert", &makeTab<ConvertTab>},
        {"📷  Photos", &makeTab<PhotosTab>},
        {"🎵  Audio", &makeTab<AudioTab>},
        {"🎬  DaVinci", &makeTab<DavinciTab>},
        {"🎵  Ringtone", &makeTab<RingtoneTab>},
        {"⚙  Settings", &makeTab<SettingsTab>},
        {"❓  Help", &makeTab<HelpTab>},
    };
    // Settings puts the defaults it saves into the tabs before it.
    QList<QPair<QString, Tab *>> others;
    for (const auto &[label, make] : tabs) {
        Tab *tab = make(m_notebook, m_prefs, COLOURS, statusCb);
        const int index = m_notebook->addTab(tab,
                                             QStringLiteral("  %1  ").arg(QString::fromUtf8(label)));
        // Read out by its word alone, not the name of its picture.
        const QString name = QString::fromUtf8(label).section(u' ', -1);
        m_notebook->tabBar()->setAccessibleTabName(index, name);
        if (auto *settings = qobject_cast<SettingsTab *>(tab))
            settings->setTabs(others);
        else
            others.append({name, tab});
    }
    m_notebook->setCurrentIndex(0);
    connect(m_notebook, &QTabWidget::currentChanged, this, &App::focusFirstControl);
    const QFontMetrics metrics(m_notebook->tabBar()->font());
    for (int i = 0; i < m_notebook->count(); ++i)
        m_tabTextWidth += metrics.horizontalAdvance(m_notebook->tabText(i));
    fitTabs();
    m_notebook->installEventFilter(this);
}

void App::focusFirstControl()
{
    // A click on a tab leaves the focus where the pointer put it; a tab reached from the
    // keyboard (Ctrl+Tab) hands it to its first control, shown as keyboard focus is.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    QWidget *tab = m_notebook->currentWidget();
    for (QWidget *widget = tab ? tab->nextInFocusChain() : nullptr; widget && widget != tab;
         widget = widget->nextInFocusChain()) {
        if (tab->isAncestorOf(widget) && widget->isVisibleTo(tab) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void App::fitTabs()
{
    // 14 px at each side of a label where the window is wide enough, down to 2 px.
    constexpr int widest = 14;
    constexpr int narrowest = 2;
    const int count = m_notebook->count();
    // A few pixels spare, for the rounding of text widths.
    const int room = m_notebook->width() - m_tabTextWidth - 4 * count;
    const int padding = std::clamp(room / (2 * count), narrowest, widest);
    if (padding == m_tabPadding)
        return;
    m_tabPadding = padding;
    // Only the tab bar has a style sheet. Kept off the pages: a style sheet above a widget
    // makes the toolkit drop the colours that the widget sets through its palette.
    m_notebook->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { background-color: #2a2a3e; color: #aaaacc; "
                       "padding: 6px %1px; border: 0; }"
                       "QTabBar::tab:selected { background-color: #1e1e2e; color: #e8a020; }")
            .arg(padding));
}

bool App::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_notebook && event->type() == QEvent::Resize)
        fitTabs();
    return QMainWindow::eventFilter(watched, event);
}

void App::openFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Videos go to Compress, photos to Photos, sound to Audio; anything else to Compress, whose
    // log says what it can't take.
    BatchTab *const candidates[] = {m_notebook->findChild<CompressTab *>(),
                                    m_notebook->findChild<PhotosTab *>(),
                                    m_notebook->findChild<AudioTab *>()};
    BatchTab *chosen = candidates[0];
    qsizetype most = 0;
    for (BatchTab *tab : candidates) {
        if (const qsizetype count = tab->usableCount(urls); count > most) {
            chosen = tab;
            most = count;
        }
    }
    m_notebook->setCurrentWidget(chosen);
    chosen->takeDrop(urls);
}

void App::closeEvent(QCloseEvent *event)
{
    bool running = false;
    for (int i = 0; i < m_notebook->count(); ++i) {
        if (auto *tab = qobject_cast<Tab *>(m_notebook->widget(i)); tab && tab->isRunning())
            running = true;
    }
    if (running
        && !messageBox(this,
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

void App::buildStatusBar()
{
    m_statusBar = colouredStrip(centralWidget(), "#111120", 22);
    auto *row = new QHBoxLayout(m_statusBar);
    row->setContentsMargins(10, 0, 10, 0);
    row->addStretch(1);
    row->addWidget(stripLabel(m_statusBar,
                              QStringLiteral("Kettlereel — ") + WEB_ADDRESS,
                              8,
                              false,
                              "#7b7b91"),
                   0,
                   Qt::AlignRight | Qt::AlignVCenter);
    centralWidget()->layout()->addWidget(m_statusBar);
}

void quitAtOnce()
{
    // exit() ends every event loop of the thread, an open message box's too.
    QCoreApplication::exit(0);
}
