// The window at its smallest, its first and a large size: every tab's labels whole, no text
// cut, no widget over another, the log at least three lines high below a form that scrolls
// when the window is too short for it, and widths that suit what a control holds.
#include "tabs/batch_tab.h"
#include "tabs/photos_tab.h"
#include "tabs/ringtone_tab.h"
#include "test_support.h"
#include "ui/busy_bar.h"
#include "ui/file_picker.h"
#include "ui/form_scroll.h"
#include "ui/job_status.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

QString describe(const QWidget *widget)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (const auto *box = qobject_cast<const QComboBox *>(widget))
        text = box->currentText();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40));
}

// The widgets a user sees on the page: shown, and not inside the part of a scrolled form
// that lies out of view.
QList<QWidget *> shownWidgets(QWidget *page)
{
    QList<QWidget *> shown;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->size().isEmpty())
            continue;
        shown << widget;
    }
    return shown;
}

// Whether the widget is drawn with text that its width or height can cut.
bool holdsText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return !label->text().isEmpty() && label->pixmap().isNull();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return !button->text().isEmpty() && !qobject_cast<const QToolButton *>(widget);
    return qobject_cast<const QComboBox *>(widget) != nullptr;
}

// Parts of a widget that the toolkit lays over each other on purpose.
bool ownsItsChildren(const QWidget *widget)
{
    return qobject_cast<const QAbstractScrollArea *>(widget)
           || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QTabWidget *>(widget) || qobject_cast<const QTabBar *>(widget);
}

bool insideToolkitPart(const QWidget *widget, const QWidget *page)
{
    for (const QWidget *up = widget->parentWidget(); up && up != page; up = up->parentWidget()) {
        if (ownsItsChildren(up))
            return !qobject_cast<const FormScroll *>(up) || widget->parentWidget() == up;
    }
    return false;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWindow> m_window;
    App *m_app = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTabFits_data();
    void everyTabFits();
    void widthsSuitTheControls();
    void formScrollsAndLogKeepsItsPlace();

private:
    void checkPage(const QString &where, QWidget *page);
    void showAllRows(QWidget *page);
};

void TestLayout::initTestCase()
{
    m_window = std::make_unique<TestWindow>();
    m_app = m_window->app();
    QVERIFY(QTest::qWaitForWindowExposed(m_app));
}

void TestLayout::cleanupTestCase()
{
    m_window.reset();
}

void TestLayout::everyTabFits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("allRows");
    for (const QSize size : {QSize(760, 520), QSize(900, 680), QSize(1920, 1080)}) {
        const QByteArray name = QByteArray::number(size.width()) + 'x'
                                + QByteArray::number(size.height());
        QTest::newRow(name + " as it opens") << size << false;
        QTest::newRow(name + " with every row shown") << size << true;
    }
}

// Ticks what shows more rows (folder mode, renaming), and puts the longest texts beside the
// progress bar.
void TestLayout::showAllRows(QWidget *page)
{
    if (auto *tab = qobject_cast<BatchTab *>(page)) {
        if (QRadioButton *batch = tab->modeButton(SourceMode::Batch))
            batch->setChecked(true);
        if (tab->renameCheck())
            tab->renameCheck()->setChecked(true);
        tab->jobStatus()->label()->setText(
            QStringLiteral("12 done, 4 skipped, 1 failed · 1.2 GB → 410 MB"));
    }
    if (auto *tab = qobject_cast<RingtoneTab *>(page))
        tab->jobStatus()->label()->setText(QStringLiteral("file 10 of 12 · 37 % · 1:02:03 left"));
}

void TestLayout::checkPage(const QString &where, QWidget *page)
{
    const QList<QWidget *> shown = shownWidgets(page);
    for (QWidget *widget : shown) {
        if (insideToolkitPart(widget, page))
            continue;
        const QString what = where + QStringLiteral(": ") + describe(widget);
        // Text cut: narrower than it asks for, or, for wrapped text, shorter.
        if (holdsText(widget)) {
            const auto *label = qobject_cast<const QLabel *>(widget);
            if (label && label->wordWrap())
                QVERIFY2(widget->height() >= widget->heightForWidth(widget->width()),
                         qPrintable(what + QStringLiteral(" is too short for its lines")));
            else
                QVERIFY2(widget->width() >= widget->sizeHint().width(),
                         qPrintable(what
                                    + QStringLiteral(" is %1 px wide, its text needs %2")
                                          .arg(widget->width())
                                          .arg(widget->sizeHint().width())));
        }
        // Cut by its parent: it reaches past the parent's edge (the form's rows may, inside
        // the scroll area).
        QWidget *parent = widget->parentWidget();
        if (parent && parent != page && !ownsItsChildren(parent)
            && !qobject_cast<const FormScroll *>(parent->parentWidget()))
            QVERIFY2(parent->rect().contains(widget->geometry()),
                     qPrintable(what + QStringLiteral(" reaches out of ") + describe(parent)
                                + QStringLiteral(" (%1,%2 %3×%4 in %5×%6, wanting %7)")
                                      .arg(widget->x())
                                      .arg(widget->y())
                                      .arg(widget->width())
                                      .arg(widget->height())
                                      .arg(parent->width())
                                      .arg(parent->height())
                                      .arg(parent->heightForWidth(parent->width()))));
    }
    // Over another: shown siblings that share pixels.
    for (QWidget *widget : shown) {
        if (insideToolkitPart(widget, page) || ownsItsChildren(widget->parentWidget()))
            continue;
        for (QWidget *other : shown) {
            if (other <= widget || other->parentWidget() != widget->parentWidget())
                continue;
            QVERIFY2(!widget->geometry().intersects(other->geometry()),
                     qPrintable(where + QStringLiteral(": ") + describe(widget)
                                + QStringLiteral(" overlaps ") + describe(other)));
        }
    }
    // The log: three lines at least, and never inside the scrolling form.
    if (auto *log = page->findChild<LogPanel *>()) {
        QPlainTextEdit *text = log->textArea();
        QVERIFY2(text->viewport()->height() >= 3 * text->fontMetrics().lineSpacing(),
                 qPrintable(
                     where
                     + QStringLiteral(": the log is %1 px high").arg(text->viewport()->height())));
        for (QWidget *up = log; up != page; up = up->parentWidget())
            QVERIFY2(!qobject_cast<FormScroll *>(up), qPrintable(where));
    }
    // A form taller than its room scrolls: its bar shows; it is never wider than its room.
    if (auto *form = page->findChild<FormScroll *>()) {
        QVERIFY2(form->widget()->width() <= form->viewport()->width(),
                 qPrintable(where
                            + QStringLiteral(": the form is %1 px wide in %2 px")
                                  .arg(form->widget()->width())
                                  .arg(form->viewport()->width())));
        const bool tooTall = form->widget()->height() > form->viewport()->height();
        QVERIFY2(!tooTall || form->verticalScrollBar()->isVisible(), qPrintable(where));
    }
}

void TestLayout::everyTabFits()
{
    QFETCH(QSize, size);
    QFETCH(bool, allRows);
    m_app->resize(size);
    QTRY_COMPARE(m_app->size(), size);
    QTabWidget *notebook = m_app->notebook();
    QTabBar *bar = notebook->tabBar();
    for (int i = 0; i < notebook->count(); ++i) {
        notebook->setCurrentIndex(i);
        QWidget *page = notebook->widget(i);
        if (allRows)
            showAllRows(page);
        // Let the layouts settle: shown rows ask for room, which the next turns give.
        QTest::qWait(50);
        QCoreApplication::processEvents();

        const QString where = QStringLiteral("%1×%2, %3")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(bar->tabText(i).trimmed());
        // Every tab's label whole, without scroll arrows.
        for (int t = 0; t < bar->count(); ++t)
            QVERIFY2(bar->rect().contains(bar->tabRect(t)),
                     qPrintable(where + QStringLiteral(": the tab ") + bar->tabText(t)
                                + QStringLiteral(" is cut")));
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            QVERIFY2(!arrow->isVisible(), qPrintable(where + QStringLiteral(": scroll arrows")));
        // The button that starts the job is in sight whole, whatever the form holds: its row
        // stays put while the form scrolls.
        QWidget *start = nullptr;
        if (auto *batch = qobject_cast<BatchTab *>(page))
            start = batch->startButton();
        else if (auto *ringtone = qobject_cast<RingtoneTab *>(page))
            start = ringtone->createButton();
        if (start)
            QVERIFY2(start->visibleRegion().boundingRect() == start->rect(),
                     qPrintable(where + QStringLiteral(": the start button is out of sight")));
        // The bar stands beside the button that starts its job, never alone on a line.
        if (auto *ringtone = qobject_cast<RingtoneTab *>(page)) {
            const int barMiddle = ringtone->progressBar()->mapTo(page, QPoint(0, 0)).y()
                                  + ringtone->progressBar()->height() / 2;
            const int buttonTop = ringtone->createButton()->mapTo(page, QPoint(0, 0)).y();
            QVERIFY2(barMiddle > buttonTop
                         && barMiddle < buttonTop + ringtone->createButton()->height(),
                     qPrintable(where + QStringLiteral(": the progress bar is on a line alone")));
        }
        // The privacy boxes stand in the form's column, under its entries.
        if (auto *photos = qobject_cast<PhotosTab *>(page)) {
            const int column = photos->outputPicker()->entry()->mapTo(page, QPoint(0, 0)).x();
            for (QWidget *check : {static_cast<QWidget *>(photos->stripCheck()),
                                   static_cast<QWidget *>(photos->locationCheck())})
                QVERIFY2(check->mapTo(page, QPoint(0, 0)).x() == column,
                         qPrintable(where + QStringLiteral(": ") + describe(check)
                                    + QStringLiteral(" is out of the form's column")));
        }
        checkPage(where, page);
    }
}

// In a wide window a path entry takes the room; a slider or a list stops at a sensible width.
void TestLayout::widthsSuitTheControls()
{
    m_app->resize(1920, 1080);
    QTRY_COMPARE(m_app->width(), 1920);
    QTabWidget *notebook = m_app->notebook();
    for (int i = 0; i < notebook->count(); ++i) {
        notebook->setCurrentIndex(i);
        QWidget *page = notebook->widget(i);
        QTest::qWait(20);
        const QString where = notebook->tabText(i).trimmed();
        for (FilePicker *picker : page->findChildren<FilePicker *>()) {
            if (picker->isVisible())
                QVERIFY2(picker->entry()->width() > page->width() / 2,
                         qPrintable(where
                                    + QStringLiteral(": a path entry %1 px wide")
                                          .arg(picker->entry()->width())));
        }
        for (QAbstractSlider *slider : page->findChildren<QAbstractSlider *>()) {
            if (slider->isVisible() && !qobject_cast<QScrollBar *>(slider))
                QVERIFY2(slider->width() <= LabelledRow::SLIDER_MAX_PX,
                         qPrintable(
                             where + QStringLiteral(": a slider %1 px wide").arg(slider->width())));
        }
        for (QComboBox *box : page->findChildren<QComboBox *>()) {
            if (box->isVisible())
                QVERIFY2(box->width() <= std::max(box->sizeHint().width(), box->minimumWidth()),
                         qPrintable(where + QStringLiteral(": ") + describe(box)
                                    + QStringLiteral(" %1 px wide").arg(box->width())));
        }
        // The log's caption stands in line with the log.
        if (auto *log = page->findChild<LogPanel *>()) {
            const auto captions = page->findChildren<QLabel *>();
            const auto caption = std::find_if(captions.begin(), captions.end(), [](QLabel *l) {
                return l->text() == QStringLiteral("  Output log:");
            });
            QVERIFY2(caption != captions.end(), qPrintable(where));
            const int captionLeft = (*caption)->mapTo(page, (*caption)->contentsRect().topLeft()).x();
            const int logLeft = log->textArea()->mapTo(page, QPoint(0, 0)).x();
            QVERIFY2(captionLeft == logLeft,
                     qPrintable(where
                                + QStringLiteral(": caption at %1 px, log at %2 px")
                                      .arg(captionLeft)
                                      .arg(logLeft)));
        }
    }
}

// At the smallest size the Compress form is taller than its room: it scrolls, its last row
// can be scrolled into view, and the log below keeps its height and place.
void TestLayout::formScrollsAndLogKeepsItsPlace()
{
    m_app->resize(760, 520);
    QTRY_COMPARE(m_app->size(), QSize(760, 520));
    QTabWidget *notebook = m_app->notebook();
    notebook->setCurrentIndex(0);
    auto *tab = qobject_cast<BatchTab *>(notebook->widget(0));
    QVERIFY(tab);
    tab->modeButton(SourceMode::Batch)->setChecked(true);
    tab->renameCheck()->setChecked(true);
    auto *form = tab->findChild<FormScroll *>();
    QVERIFY(form);
    QTRY_VERIFY(form->verticalScrollBar()->isVisible());
    const QRect logBefore(tab->log()->mapTo(tab, QPoint(0, 0)), tab->log()->size());
    QLayout *rows = form->widget()->layout();
    QWidget *last = rows->itemAt(rows->count() - 1)->widget();
    QVERIFY(last);
    const auto inView = [form](QWidget *row) {
        return form->viewport()->rect().contains(
            QRect(row->mapTo(form->viewport(), QPoint(0, 0)), row->size()));
    };
    QVERIFY(!inView(last));
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    QTRY_VERIFY2(inView(last),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4×%5 in a view %6×%7")
                                .arg(describe(last))
                                .arg(last->mapTo(form->viewport(), QPoint(0, 0)).x())
                                .arg(last->mapTo(form->viewport(), QPoint(0, 0)).y())
                                .arg(last->width())
                                .arg(last->height())
                                .arg(form->viewport()->width())
                                .arg(form->viewport()->height())));
    QCOMPARE(QRect(tab->log()->mapTo(tab, QPoint(0, 0)), tab->log()->size()), logBefore);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
