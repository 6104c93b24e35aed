// The real window as a screen reader and a keyboard user meet it: every control of every tab
// is read out with a name that says what it is, takes keyboard focus, and the Tab key walks
// each form from top to bottom and left to right.

#include "tabs/batch_tab.h"
#include "tabs/convert_tab.h"
#include "test_support.h"
#include "ui/form_scroll.h"
#include "window_support.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <algorithm>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The roles a user acts on. Static text, panes and groupings only hold or show things; a scroll
// bar belongs to the scroll area it moves, which is a control of its own where it takes focus.
const QList<QAccessible::Role> CONTROL_ROLES = {
    QAccessible::PushButton,
    QAccessible::ButtonMenu,
    QAccessible::ButtonDropDown,
    QAccessible::CheckBox,
    QAccessible::RadioButton,
    QAccessible::ComboBox,
    QAccessible::EditableText,
    QAccessible::SpinBox,
    QAccessible::Slider,
    QAccessible::Dial,
    QAccessible::Link,
    QAccessible::PageTab,
};

// What a screen reader calls the control. On Linux Qt gives a combo box's current entry as its
// name and its label through the "labelled by" relation, which is what Orca reads first.
QString knownAs(QAccessibleInterface *iface)
{
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name);
    QStringList labels;
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    return labels.join(u' ');
}

QString describe(QAccessibleInterface *iface, QWidget *page)
{
    QString where;
    if (auto *widget = qobject_cast<QWidget *>(iface->object())) {
        const QPoint at = widget->mapTo(page, QPoint(0, 0));
        where = QStringLiteral("%1 at %2,%3")
                    .arg(QString::fromLatin1(widget->metaObject()->className()))
                    .arg(at.x())
                    .arg(at.y());
    }
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role())),
             knownAs(iface),
             where);
}

// Every control under the interface, as the accessibility tree has it. A combo box's list is
// its own popup, made of its entries.
void collectControls(QAccessibleInterface *iface, QList<QAccessibleInterface *> *controls)
{
    if (!iface)
        return;
    // Whatever takes Tab focus is something the reader lands on, whatever its role (a scroll
    // area, a card).
    auto *widget = qobject_cast<QWidget *>(iface->object());
    const bool stop = widget && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
                      && !widget->focusProxy();
    if (CONTROL_ROLES.contains(iface->role()) || stop)
        *controls << iface;
    if (iface->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collectControls(iface->child(i), controls);
}

// The control a focused widget belongs to: a spin box's or combo box's own entry stands for it.
QWidget *controlOf(QWidget *widget)
{
    for (QWidget *up = widget; up; up = up->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox *>(up) || qobject_cast<QComboBox *>(up))
            return up;
    }
    return widget;
}

// Tab stops at the widget; or, for a radio button of a group, at the group, whose buttons the
// arrow keys then go through: Qt leaves the Tab stop on the one that last had the focus.
bool tabReaches(QWidget *widget)
{
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        return true;
    auto *radio = qobject_cast<QRadioButton *>(widget);
    if (!radio || !radio->autoExclusive() || !radio->parentWidget())
        return false;
    const auto group = radio->parentWidget()->findChildren<QRadioButton *>(
        Qt::FindDirectChildrenOnly);
    return std::any_of(group.cbegin(), group.cend(), [](QRadioButton *other) {
        return other->autoExclusive() && (other->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    });
}

QString describe(QWidget *widget, QWidget *page)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget))
        return describe(iface, page);
    return QString::fromLatin1(widget->metaObject()->className());
}

// Whether Tab passes the radio button by: a set of choices is one stop, which Qt enters at its
// first button whichever is chosen; the arrow keys move between them.
bool passedBy(QRadioButton *radio)
{
    if (!radio->autoExclusive())
        return false;
    if (radio->group())
        return radio->group()->buttons().first() != radio;
    return radio->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly).first()
           != radio;
}

// The controls that Tab should stop at, in reading order: rows from top to bottom (a widget
// joins a row when its middle lies within the row's height, as a check box beside a taller
// entry does), each row from left to right.
QList<QWidget *> readingOrder(QWidget *page)
{
    QList<QWidget *> stops;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !widget->isVisible()
            || !widget->isEnabled() || widget->focusProxy())
            continue;
        if (auto *radio = qobject_cast<QRadioButton *>(widget); radio && passedBy(radio))
            continue;
        QWidget *control = controlOf(widget);
        if (!stops.contains(control))
            stops << control;
    }
    // Where a widget stands in the form as laid out whole: a form that scrolls reads from its
    // top, whatever part is in view, and what stands below it comes after all its rows.
    auto *form = page->findChild<FormScroll *>();
    const int overflow = form ? std::max(0, form->widget()->height() - form->viewport()->height())
                              : 0;
    const auto rectOf = [page, form, overflow](QWidget *w) {
        if (form && form->widget()->isAncestorOf(w))
            return QRect(w->mapTo(form->widget(), QPoint(0, 0)) + form->mapTo(page, QPoint(0, 0)),
                         w->size());
        QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        if (form && r.top() >= form->mapTo(page, QPoint(0, form->height())).y())
            r.translate(0, overflow);
        return r;
    };
    std::sort(stops.begin(), stops.end(), [&](QWidget *a, QWidget *b) {
        return rectOf(a).top() < rectOf(b).top();
    });
    QList<QList<QWidget *>> rows;
    QRect rowRect;
    for (QWidget *widget : std::as_const(stops)) {
        const QRect r = rectOf(widget);
        const int middle = r.center().y();
        if (!rows.isEmpty() && middle >= rowRect.top() && middle <= rowRect.bottom()) {
            rows.last() << widget;
            rowRect = rowRect.united(r);
        } else {
            rows.append({widget});
            rowRect = r;
        }
    }
    QList<QWidget *> order;
    for (QList<QWidget *> &row : rows) {
        std::sort(row.begin(), row.end(), [&](QWidget *a, QWidget *b) {
            return rectOf(a).left() < rectOf(b).left();
        });
        order << row;
    }
    return order;
}

// The page's controls in the order that pressing Tab visits them, from the tab bar round to it.
QList<QWidget *> tabWalk(QTabWidget *notebook, QWidget *page)
{
    QList<QWidget *> visited;
    notebook->tabBar()->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != notebook->tabBar())
        return visited;
    for (int presses = 0; presses < 500; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !page->isAncestorOf(focus))
            break;
        QWidget *control = controlOf(focus);
        if (visited.contains(control))
            break;
        visited << control;
    }
    return visited;
}

QStringList described(const QList<QWidget *> &widgets, QWidget *page)
{
    QStringList lines;
    for (QWidget *widget : widgets)
        lines << describe(widget, page);
    return lines;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWindow> m_window;
    App *m_app = nullptr;

    void tabRows()
    {
        QTest::addColumn<int>("index");
        const QStringList names
            = {"Compress", "Convert", "Photos", "Audio", "DaVinci", "Ringtone", "Settings", "Help"};
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << i;
    }

    QWidget *showTab(int index)
    {
        m_app->notebook()->setCurrentIndex(index);
        QWidget *page = m_app->notebook()->widget(index);
        QTest::qWait(0);
        return page;
    }

private slots:
    void initTestCase()
    {
        m_window = std::make_unique<TestWindow>();
        m_app = m_window->app();
        QVERIFY(QTest::qWaitForWindowActive(m_app));
    }
    void cleanupTestCase() { m_window.reset(); }

    // Unnamed controls are listed by role, class and place; so are two of one kind with one
    // name (two "Browse…" buttons a listener can't tell apart) and any that no key reaches.
    void everyControlIsNamed_data() { tabRows(); }
    void everyControlIsNamed()
    {
        QFETCH(int, index);
        QWidget *page = showTab(index);
        QList<QAccessibleInterface *> controls;
        collectControls(QAccessible::queryAccessibleInterface(page), &controls);
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(
            m_app->notebook()->tabBar());
        QVERIFY(bar && bar->childCount() > index);
        controls << bar->child(index);
        QVERIFY(controls.size() > 1);

        QStringList unnamed;
        QStringList twice;
        QStringList unreachable;
        QMap<QPair<int, QString>, int> seen;
        for (QAccessibleInterface *iface : std::as_const(controls)) {
            const QString name = knownAs(iface).trimmed();
            // A mnemonic marker left in a name is read out as a character.
            if (name.isEmpty() || name.contains(QStringLiteral("&&")))
                unnamed << describe(iface, page);
            if (++seen[{int(iface->role()), name}] == 2)
                twice << describe(iface, page);
            auto *widget = qobject_cast<QWidget *>(iface->object());
            if (widget && !tabReaches(controlOf(widget)))
                unreachable << describe(iface, page);
        }
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("without a name:\n") + unnamed.join(u'\n')));
        QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("named alike:\n") + twice.join(u'\n')));
        QVERIFY2(unreachable.isEmpty(),
                 qPrintable(QStringLiteral("no Tab key reaches:\n") + unreachable.join(u'\n')));
    }

    // Every state of a batch tab's form is walked: each source mode with its own rows, the
    // rename fields shown, and Convert's photo rows. Controls disabled until something else is
    // chosen are enabled for the walk, so that their place in the order is checked too.
    void tabFollowsTheForm_data() { tabRows(); }
    void tabFollowsTheForm()
    {
        QFETCH(int, index);
        QWidget *page = showTab(index);
        QList<QWidget *> disabled;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus) {
                widget->setEnabled(true);
                disabled << widget;
            }
        }
        const auto restore = qScopeGuard([&] {
            for (QWidget *widget : std::as_const(disabled))
                widget->setEnabled(false);
        });

        QList<std::function<void()>> states = {[] {
        }};
        if (auto *batch = qobject_cast<BatchTab *>(page)) {
            if (batch->renameCheck())
                batch->renameCheck()->setChecked(true);
            for (SourceMode mode : {SourceMode::Multi, SourceMode::Batch, SourceMode::Single}) {
                if (QRadioButton *button = batch->modeButton(mode))
                    states << [button] {
                        button->setChecked(true);
                    };
            }
        }
        if (auto *convert = qobject_cast<ConvertTab *>(page)) {
            states << [convert] {
                convert->ftypeButton(ConvertTab::FileType::Photo)->setChecked(true);
            };
        }
        for (const auto &state : states) {
            state();
            QTest::qWait(0);
            const QList<QWidget *> expected = readingOrder(page);
            const QList<QWidget *> walked = tabWalk(m_app->notebook(), page);
            QVERIFY(!expected.isEmpty());
            QVERIFY2(walked == expected,
                     qPrintable(QStringLiteral("Tab visits:\n") + described(walked, page).join(u'\n')
                                + QStringLiteral("\n\nthe form reads:\n")
                                + described(expected, page).join(u'\n')));
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
