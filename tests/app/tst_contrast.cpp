// Every text of the real window can be read: against the ground it is drawn on it reaches the
// contrast that WCAG's level AA asks (4.5:1; 3:1 for text of 18 pt, or 14 pt bold), in each
// state a user meets it in. What is measured is what is painted, at twice the pixels (so that
// thin stems reach their full colour): each text is rendered with and without its characters,
// and the pixels that differ are the text.

#include "tab_support.h"
#include "test_support.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(BoxKind)

namespace {

// Stands in for an empty entry's or log's text: letters, digits and punctuation.
const QString SAMPLE = QStringLiteral("Sample text, 0123 → done.");

double luminance(QRgb rgb)
{
    const auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Large text gets by with less.
double needed(const QFont &font)
{
    const double points = font.pointSizeF() > 0 ? font.pointSizeF()
                                                : font.pixelSize() * 72.0 / 96.0;
    return points >= 18 || (points >= 14 && font.bold()) ? 3.0 : 4.5;
}

// Colour emoji bring bright and dark colours of their own, which would pass for the text's;
// the text is measured without them.
QString withoutEmoji(const QString &text)
{
    QString plain;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Symbol_Other || c == 0xFE0F || c == 0x200D)
            continue;
        plain += QString::fromUcs4(&c, 1);
    }
    return plain;
}

// The part of a widget that its parents leave in view (a scroll area's view cuts off what is
// scrolled away), in its own coordinates. Its children count as part of it.
QRect inView(const QWidget *widget)
{
    QRect rect = widget->rect();
    QPoint offset;
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        rect &= w->parentWidget()->rect().translated(-offset);
    }
    return rect;
}

// What the user sees of a widget: its part of its window as painted there, in device pixels.
QImage shot(QWidget *widget)
{
    QWidget *window = widget->window();
    return window->grab(inView(widget).translated(widget->mapTo(window, QPoint(0, 0))))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A rectangle given in a shot's logical pixels, in its device pixels.
QRect devicePixels(const QRect &rect, const QImage &image)
{
    const qreal ratio = image.devicePixelRatio();
    return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toRect();
}

// The text's contrast: the largest, over the pixels that tell the two renders apart, against
// the same pixel without the text. Anti-aliased edges mix text and ground, so it is the fully
// covered pixels that show the text's own colour. None when nothing differs.
std::optional<double> textContrast(const QImage &with, const QImage &without, QRect area = {})
{
    if (with.size() != without.size())
        return std::nullopt;
    area = area.isNull() ? with.rect() : area.intersected(with.rect());
    std::optional<double> best;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(with.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(without.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (a[x] != b[x])
                best = std::max(best.value_or(1.0), contrast(a[x], b[x]));
        }
    }
    return best;
}

// The most frequent colour of an area: the ground of flat-painted text.
QRgb groundOf(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            ground = it.key();
            most = it.value();
        }
    }
    return ground;
}

// The widget's class and its name, its text, or failing both what a screen reader calls it
// (an entry is named by its label).
QString describe(QWidget *widget, const QString &text)
{
    // Qt's own parts carry names of their own, such as "qt_spinbox_lineedit".
    const QString objectName = widget->objectName();
    QString name = objectName.isEmpty() || objectName.startsWith(u"qt_") ? text : objectName;
    if (name.trimmed().isEmpty()) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget))
            name = iface->text(QAccessible::Name);
    }
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name.simplified().left(60));
}

// The widget whose state a text follows: a spin box's or a combo box's own entry is enabled
// and hovered with its box.
QWidget *stateHolder(QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    if (qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent))
        return parent;
    return widget;
}

// A widget's own palette with its selected text painted in the selection's colour: the
// selection without its text.
QPalette selectionOnly(QPalette palette)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group,
                         QPalette::HighlightedText,
                         palette.color(group, QPalette::Highlight));
    return palette;
}

// Sets a widget's palette back as it was: its own where it had one, else its parent's.
class PaletteKeeper
{
public:
    explicit PaletteKeeper(QWidget *widget)
        : m_widget(widget)
        , m_palette(widget->palette())
        , m_own(widget->testAttribute(Qt::WA_SetPalette))
    {}
    ~PaletteKeeper() { m_widget->setPalette(m_own ? m_palette : QPalette()); }
    Q_DISABLE_COPY_MOVE(PaletteKeeper)

private:
    QWidget *m_widget;
    QPalette m_palette;
    bool m_own;
};

enum class State { Normal, Hover, Pressed, Disabled };

QString stateName(State state)
{
    switch (state) {
    case State::Normal:
        return QStringLiteral("normal");
    case State::Hover:
        return QStringLiteral("hover");
    case State::Pressed:
        return QStringLiteral("pressed");
    case State::Disabled:
        return QStringLiteral("disabled");
    }
    return {};
}

// Measures every text found under a part of the window, and keeps what falls short.
class Survey
{
public:
    explicit Survey(QString place)
        : m_place(std::move(place))
    {}

    int measured() const { return m_measured; }

    // Every shortfall, one to a line; the failure names the first and counts the rest.
    bool passes() const
    {
        for (const QString &failure : m_failures)
            qInfo().noquote() << failure;
        return m_failures.isEmpty();
    }
    QByteArray summary() const
    {
        if (m_failures.isEmpty())
            return {};
        return QStringLiteral("%1 (and %2 more, listed above)")
            .arg(m_failures.first())
            .arg(m_failures.size() - 1)
            .toUtf8();
    }

    // Each widget once, however often it is met.
    void widgets(QWidget *root)
    {
        QList<QWidget *> all = root->findChildren<QWidget *>();
        all.prepend(root);
        for (QWidget *widget : std::as_const(all)) {
            if (!widget->isVisible() || m_seen.contains(widget))
                continue;
            m_seen.insert(widget);
            if (auto *area = scrollAreaAbove(widget))
                area->ensureWidgetVisible(widget, 0, 0);
            if (inView(widget).isEmpty())
                continue;
            measureWidget(widget);
        }
        for (Tooltip *tooltip : root->findChildren<Tooltip *>()) {
            if (!m_seenTips.contains(tooltip)) {
                m_seenTips.insert(tooltip);
                tip(tooltip);
            }
        }
    }

    // A text that `put(true)` shows and `put(false)` blanks, leaving all else as it was.
    void text(QWidget *widget,
              const QString &who,
              const QString &state,
              const std::function<void(bool)> &put)
    {
        put(true);
        const QImage with = shot(widget);
        put(false);
        const QImage without = shot(widget);
        put(true);
        record(who, state, textContrast(with, without), needed(widget->font()));
    }

    void record(const QString &who, const QString &state, std::optional<double> ratio, double needed)
    {
        ++m_measured;
        if (!ratio) {
            m_failures << QStringLiteral("%1: %2, %3: no text drawn").arg(m_place, who, state);
        } else if (*ratio < needed) {
            m_failures << QStringLiteral("%1: %2, %3: %4:1, below %5:1")
                              .arg(m_place, who, state)
                              .arg(*ratio, 0, 'f', 2)
                              .arg(needed, 0, 'f', 1);
        }
    }

    // A field is a dark box on the dark window, never a light one.
    void ground(QWidget *field, const QString &who, const QImage &blank)
    {
        const QRgb window = field->window()->palette().color(QPalette::Window).rgb();
        const QRgb ground = groundOf(blank, blank.rect());
        if (luminance(ground) > luminance(window) && contrast(ground, window) > 1.5) {
            m_failures << QStringLiteral("%1: %2: a light field (%3) on the dark window (%4)")
                              .arg(m_place, who, QColor(ground).name(), QColor(window).name());
        }
    }

private:
    static QScrollArea *scrollAreaAbove(QWidget *widget)
    {
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(up))
                return area;
        }
        return nullptr;
    }

    // Runs `measure` with the widget (or the box it belongs to) in each state.
    void inStates(QWidget *widget,
                  QList<State> states,
                  const std::function<void(const QString &)> &measure)
    {
        QWidget *holder = stateHolder(widget);
        const bool disabled = holder->testAttribute(Qt::WA_ForceDisabled);
        auto *button = qobject_cast<QAbstractButton *>(holder);
        for (const State state : std::as_const(states)) {
            holder->setEnabled(state != State::Disabled);
            holder->setAttribute(Qt::WA_UnderMouse, state == State::Hover);
            if (button)
                button->setDown(state == State::Pressed);
            measure(stateName(state));
        }
        holder->setAttribute(Qt::WA_UnderMouse, false);
        if (button)
            button->setDown(false);
        holder->setEnabled(!disabled);
    }

    void measureWidget(QWidget *widget)
    {
        if (auto *label = qobject_cast<QLabel *>(widget))
            measureLabel(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            measureButton(button);
        else if (auto *entry = qobject_cast<QLineEdit *>(widget))
            measureEntry(entry);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            measureCombo(combo);
        else if (auto *log = qobject_cast<QPlainTextEdit *>(widget))
            measureLog(log);
        else if (auto *bar = qobject_cast<QProgressBar *>(widget))
            ground(bar, describe(bar, {}), shot(bar));
    }

    void measureLabel(QLabel *label)
    {
        const QString text = label->text();
        if (!label->pixmap().isNull())
            return;
        // An empty label (a job's outcome, the folder written to) shows its text later.
        QString shown = withoutEmoji(text);
        if (shown.trimmed().isEmpty()) {
            if (!text.isEmpty() || label->width() < 40)
                return;
            shown = SAMPLE;
        }
        const QString who = describe(label, text.isEmpty() ? shown : text);
        inStates(label, {State::Normal, State::Disabled}, [&](const QString &state) {
            this->text(label, who, state, [&](bool on) { label->setText(on ? shown : QString()); });
        });
        label->setText(text);
    }

    void measureButton(QAbstractButton *button)
    {
        const QString text = button->text();
        const QString shown = withoutEmoji(text);
        if (shown.trimmed().isEmpty())
            return;
        QList<State> states = {State::Normal, State::Hover, State::Disabled};
        if (qobject_cast<QPushButton *>(button))
            states.insert(2, State::Pressed);
        inStates(button, states, [&](const QString &state) {
            this->text(button, describe(button, text), state, [&](bool on) {
                button->setText(on ? shown : QString());
            });
        });
        button->setText(text);
    }

    void measureEntry(QLineEdit *entry)
    {
        const QString text = entry->text();
        const QString placeholder = entry->placeholderText();
        const QString shown = withoutEmoji(text).trimmed().isEmpty() ? SAMPLE : withoutEmoji(text);
        const QString who = describe(entry, text.isEmpty() ? entry->accessibleName() : text);
        const QSignalBlocker quiet(entry);
        inStates(entry, {State::Normal, State::Hover, State::Disabled}, [&](const QString &state) {
            this->text(entry, who, state, [&](bool on) { entry->setText(on ? shown : QString()); });
        });
        entry->setText(QString());
        // A spin box always shows its number.
        if (!qobject_cast<QAbstractSpinBox *>(entry->parentWidget())) {
            inStates(entry, {State::Normal, State::Disabled}, [&](const QString &state) {
                this->text(entry, who, state + QStringLiteral(", placeholder"), [&](bool on) {
                    entry->setPlaceholderText(on ? SAMPLE : QString());
                });
            });
        }
        entry->setPlaceholderText(placeholder);
        entry->setText(shown);
        entry->selectAll();
        {
            const PaletteKeeper keeper(entry);
            const QPalette own = entry->palette();
            this->text(entry, who, QStringLiteral("selected"), [&](bool on) {
                entry->setPalette(on ? own : selectionOnly(own));
            });
        }
        entry->setText(QString());
        ground(entry, who, shot(entry));
        entry->setText(text);
    }

    void measureCombo(QComboBox *combo)
    {
        const int current = combo->currentIndex();
        if (current < 0)
            return;
        QStringList texts;
        for (int row = 0; row < combo->count(); ++row)
            texts << combo->itemText(row);
        const QSignalBlocker quiet(combo);
        const auto show = [&](bool on) {
            for (int row = 0; row < combo->count(); ++row)
                combo->setItemText(row, on ? withoutEmoji(texts.at(row)) : QString());
        };
        show(true);
        inStates(combo, {State::Normal, State::Hover, State::Disabled}, [&](const QString &state) {
            text(combo, describe(combo, texts.at(current)), state, show);
        });
        openList(combo, texts, show);
        for (int row = 0; row < combo->count(); ++row)
            combo->setItemText(row, texts.at(row));
        combo->setCurrentIndex(current);
    }

    // The open list, with each of its rows highlighted in turn.
    void openList(QComboBox *combo, const QStringList &texts, const std::function<void(bool)> &show)
    {
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QTRY_VERIFY(view->isVisible());
        QWidget *popup = view->window();
        // Each row's worst while another row is highlighted; none drawn counts as 0.
        QList<double> worst(combo->count(), std::numeric_limits<double>::infinity());
        for (int lit = 0; lit < combo->count(); ++lit) {
            view->setCurrentIndex(combo->model()->index(lit, combo->modelColumn()));
            QList<QRect> rows;
            for (int row = 0; row < combo->count(); ++row) {
                const QRect rect = view->visualRect(
                    combo->model()->index(row, combo->modelColumn()));
                rows << QRect(view->viewport()->mapTo(popup, rect.topLeft()), rect.size());
            }
            const QImage with = shot(popup);
            show(false);
            const QImage without = shot(popup);
            show(true);
            if (lit == 0)
                ground(view, describe(combo, QStringLiteral("open list")), without);
            for (int row = 0; row < combo->count(); ++row) {
                const auto ratio = textContrast(with, without, devicePixels(rows.at(row), with));
                if (row == lit) {
                    record(describe(combo, texts.at(row)),
                           QStringLiteral("open list, highlighted"),
                           ratio,
                           needed(view->font()));
                } else {
                    worst[row] = std::min(worst.at(row), ratio.value_or(0.0));
                }
            }
        }
        for (int row = 0; row < combo->count(); ++row) {
            if (std::isinf(worst.at(row)))
                continue; // a list of one
            record(describe(combo, texts.at(row)),
                   QStringLiteral("open list"),
                   worst.at(row) > 0 ? std::optional(worst.at(row)) : std::nullopt,
                   needed(view->font()));
        }
        combo->hidePopup();
        QTRY_VERIFY(!view->isVisible());
    }

    void measureLog(QPlainTextEdit *log)
    {
        const QString text = log->toPlainText();
        const QString who = describe(log, log->accessibleName());
        this->text(log, who, QStringLiteral("normal"), [&](bool on) {
            log->setPlainText(on ? SAMPLE : QString());
        });
        log->setPlainText(SAMPLE);
        log->selectAll();
        {
            const PaletteKeeper keeper(log);
            const QPalette own = log->palette();
            this->text(log, who, QStringLiteral("selected"), [&](bool on) {
                log->setPalette(on ? own : selectionOnly(own));
            });
        }
        log->setPlainText(QString());
        ground(log, who, shot(log->viewport()));
        log->setPlainText(text);
    }

    // A hover explanation, shown as the pointer comes in.
    void tip(Tooltip *tooltip)
    {
        auto *widget = qobject_cast<QWidget *>(tooltip->parent());
        if (!widget || !widget->isVisible())
            return;
        const QPointF inside(1, 1);
        QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
        QCoreApplication::sendEvent(widget, &enter);
        auto *label = qobject_cast<QLabel *>(tooltip->tipWindow());
        QVERIFY(label);
        const QString words = label->text();
        text(label, describe(label, words), QStringLiteral("tooltip"), [&](bool on) {
            label->setText(on ? withoutEmoji(words) : QString());
        });
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }

    QString m_place;
    QStringList m_failures;
    int m_measured = 0;
    QSet<QWidget *> m_seen;
    QSet<Tooltip *> m_seenTips;
};

// Brings into view each part of a page that its choices show: each radio button chosen in
// turn, every check box ticked, each entry of each list chosen; then puts the choices back.
void surveyEveryView(Survey &survey, QWidget *page)
{
    survey.widgets(page);
    const auto radios = page->findChildren<QRadioButton *>();
    QList<QRadioButton *> chosen;
    for (QRadioButton *radio : radios) {
        if (radio->isChecked())
            chosen << radio;
    }
    for (QRadioButton *radio : radios) {
        radio->setChecked(true);
        survey.widgets(page);
    }
    const auto checks = page->findChildren<QCheckBox *>();
    QList<QCheckBox *> ticked;
    for (QCheckBox *check : checks) {
        if (check->isChecked())
            ticked << check;
        check->setChecked(true);
        survey.widgets(page);
    }
    for (QComboBox *combo : page->findChildren<QComboBox *>()) {
        const int current = combo->currentIndex();
        for (int row = 0; row < combo->count(); ++row) {
            combo->setCurrentIndex(row);
            survey.widgets(page);
        }
        combo->setCurrentIndex(current);
    }
    for (QCheckBox *check : checks)
        check->setChecked(ticked.contains(check));
    for (QRadioButton *radio : std::as_const(chosen))
        radio->setChecked(true);
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWindow> m_window;
    App *m_app = nullptr;

    int tabIndex(const QString &name) const
    {
        QTabBar *bar = m_app->notebook()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->accessibleTabName(i) == name)
                return i;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<TestWindow>();
        m_app = m_window->app();
        QVERIFY(QTest::qWaitForWindowExposed(m_app));
        QCOMPARE(m_app->devicePixelRatio(), 2.0);
    }

    void cleanupTestCase() { m_window.reset(); }

    // The header and the status bar, shown with every tab.
    void windowStrips()
    {
        Survey survey(QStringLiteral("window"));
        survey.widgets(m_app->header());
        survey.widgets(m_app->statusBar());
        QVERIFY(survey.measured() >= 2);
        QVERIFY2(survey.passes(), survey.summary().constData());
    }

    // Each tab's label, chosen and not.
    void tabLabels()
    {
        QTabWidget *notebook = m_app->notebook();
        QTabBar *bar = notebook->tabBar();
        const int current = bar->currentIndex();
        QStringList texts;
        for (int i = 0; i < bar->count(); ++i) {
            texts << bar->tabText(i);
            bar->setTabText(i, withoutEmoji(texts.last()));
        }
        // Blanking one label would narrow its tab and move the others, so the ground is the
        // tab's flat colour, the one most of its pixels have.
        Survey survey(QStringLiteral("tab bar"));
        for (int chosen = 0; chosen < bar->count(); ++chosen) {
            bar->setCurrentIndex(chosen);
            const QImage image = shot(bar);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect area = devicePixels(bar->tabRect(i), image);
                const QRgb ground = groundOf(image, area);
                std::optional<double> best;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        if (image.pixel(x, y) != ground)
                            best = std::max(best.value_or(1.0), contrast(image.pixel(x, y), ground));
                    }
                }
                survey.record(describe(bar, texts.at(i)),
                              i == chosen ? QStringLiteral("chosen") : QStringLiteral("not chosen"),
                              best,
                              needed(bar->font()));
            }
        }
        for (int i = 0; i < bar->count(); ++i)
            bar->setTabText(i, texts.at(i));
        bar->setCurrentIndex(current);
        QVERIFY2(survey.passes(), survey.summary().constData());
    }

    void tabTexts_data()
    {
        QTest::addColumn<QString>("tab");
        for (const char *tab :
             {"Compress", "Convert", "Photos", "Audio", "DaVinci", "Ringtone", "Settings", "Help"})
            QTest::newRow(tab) << QString::fromLatin1(tab);
    }

    // Labels, buttons, check and radio buttons, entries (with text, with a placeholder,
    // selected), spin boxes, lists (closed and open), logs and hover explanations.
    void tabTexts()
    {
        QFETCH(QString, tab);
        const BoxRecorder boxes;
        const int index = tabIndex(tab);
        QVERIFY(index >= 0);
        m_app->notebook()->setCurrentIndex(index);
        QWidget *page = m_app->notebook()->widget(index);
        QTRY_VERIFY(page->isVisible());
        Survey survey(tab);
        surveyEveryView(survey, page);
        // Help's search that finds nothing says so.
        if (auto *search = page->findChild<QLineEdit *>(); search && tab == u"Help") {
            search->setText(QStringLiteral("no such topic anywhere"));
            survey.widgets(page);
            search->clear();
        }
        QVERIFY(survey.measured() > 10);
        QVERIFY2(survey.passes(), survey.summary().constData());
        QVERIFY(boxes.boxes.isEmpty());
    }

    // Not text, but what a tick goes into: an empty check box or radio button stands out from
    // the window by 3:1 or more, so it can be found at all.
    void emptyMarksStandOut()
    {
        m_app->notebook()->setCurrentIndex(tabIndex(QStringLiteral("Compress")));
        QWidget *page = m_app->notebook()->currentWidget();
        QTRY_VERIFY(page->isVisible());
        QList<QAbstractButton *> marks;
        for (QCheckBox *check : page->findChildren<QCheckBox *>())
            marks << check;
        for (QRadioButton *radio : page->findChildren<QRadioButton *>())
            marks << radio;
        int measured = 0;
        for (QAbstractButton *mark : std::as_const(marks)) {
            if (!mark->isVisible() || mark->isChecked())
                continue;
            const QImage image = mark->grab().toImage();
            const QRgb window = QColor(COLOURS.BG).rgb();
            // The mark is the square at the button's left.
            double best = 1.0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < std::min(image.width(), image.height()); ++x)
                    best = std::max(best, contrast(image.pixel(x, y), window));
            }
            QVERIFY2(best >= 3.0,
                     qPrintable(QStringLiteral("%1: its empty mark stands out %2:1")
                                    .arg(mark->text())
                                    .arg(best, 0, 'f', 2)));
            ++measured;
        }
        QVERIFY(measured >= 2);
    }

    void messageBoxes_data()
    {
        QTest::addColumn<BoxKind>("kind");
        QTest::newRow("information") << BoxKind::Information;
        QTest::newRow("warning") << BoxKind::Warning;
        QTest::newRow("error") << BoxKind::Error;
        QTest::newRow("question") << BoxKind::Question;
    }

    // The boxes as the program opens them: text and buttons.
    void messageBoxes()
    {
        QFETCH(BoxKind, kind);
        Survey survey(QStringLiteral("message box"));
        bool seen = false;
        QTimer look;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            look.stop();
            survey.widgets(box);
            seen = true;
            box->done(0);
        });
        look.start();
        messageBox(m_app,
                   kind,
                   QStringLiteral("Kettlereel"),
                   QStringLiteral("Could not open the folder /home/user/Videos/Holiday 2024."));
        QVERIFY(seen);
        QVERIFY(survey.measured() >= 2);
        QVERIFY2(survey.passes(), survey.summary().constData());
    }
};

int main(int argc, char *argv[])
{
    // Twice the pixels, as on a high-density screen, before the application reads it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestContrast test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_contrast.moc"
