// The Help tab: its cards and their texts, the search that filters them, and where and how far
// the mouse wheel scrolls the list.

#include "app/app.h"
#include "core/prefs.h"
#include "tabs/help_tab.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QStringList ALL_HEADINGS = {"  Video Codecs",
                                  "  Audio Codecs",
                                  "  Container Formats",
                                  "  Quality Settings",
                                  "  DaVinci Resolve Tips"};

const QStringList ALL_TITLES = {"H.264 (libx264)",
                                "H.265 / HEVC",
                                "VP9",
                                "Copy (stream copy)",
                                "PCM / WAV (pcm_s16le)",
                                "AAC (mp4a)",
                                "MP3 (libmp3lame)",
                                "FLAC",
                                "Opus",
                                ".MP4",
                                ".MOV",
                                ".MKV (Matroska)",
                                ".AVI",
                                ".WebM",
                                ".WAV",
                                "CRF (Constant Rate Factor)",
                                "Speed Preset",
                                "Sample Rate",
                                "Bit Depth (audio)",
                                "Why does DaVinci refuse my audio?",
                                "Why is my iPhone footage sideways?",
                                "What's the best format for a DaVinci editing master?",
                                "Should I edit from the original or a converted file?"};

// What the list shows, top to bottom as laid out: "# heading", card titles, or "(none)" for
// the no-results label. A gap wider than the list's own spacing, or an overlap, shows up as
// "<gap N>": the layout has not caught up with the search.
QStringList shown(HelpTab &tab)
{
    QWidget *frame = tab.cardFrame();
    QList<QPair<QRect, QString>> items;
    const auto widgets = frame->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(frame))
            continue;
        const QRect rect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
        const QString name = widget->objectName();
        if (name == QLatin1String("help_heading"))
            items.append(
                {rect, QStringLiteral("# ") + qobject_cast<QLabel *>(widget)->text().mid(2)});
        else if (name == QLatin1String("help_no_results"))
            items.append({rect, QStringLiteral("(none)")});
        else if (name == QLatin1String("help_card"))
            items.append({rect, widget->findChildren<QLabel *>().first()->text()});
    }
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return a.first.top() < b.first.top();
    });
    QStringList texts;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            const int gap = items.at(i).first.top() - items.at(i - 1).first.bottom() - 1;
            if (gap < 0 || gap > 20)
                texts << QStringLiteral("<gap %1>").arg(gap);
        }
        texts << items.at(i).second;
    }
    return texts;
}

QStringList everything()
{
    QStringList all;
    const int sizes[] = {4, 5, 6, 4, 4};
    qsizetype next = 0;
    for (int s = 0; s < 5; ++s) {
        all << QStringLiteral("# ") + ALL_HEADINGS.at(s).mid(2);
        all << ALL_TITLES.mid(next, sizes[s]);
        next += sizes[s];
    }
    return all;
}

QLabel *bodyOf(HelpTab &tab, const QString &title)
{
    const auto cards = tab.cardFrame()->findChildren<QWidget *>(QStringLiteral("help_card"));
    for (QWidget *card : cards) {
        const auto labels = card->findChildren<QLabel *>();
        if (labels.size() == 2 && labels.first()->text() == title)
            return labels.last();
    }
    return nullptr;
}

// A turn of the wheel over `widget` as the window system delivers it: it goes to the widget
// under the pointer and up its parents until one takes it.
void wheel(QWidget *widget, int delta, QPoint pos = {})
{
    if (pos.isNull())
        pos = widget->rect().center();
    QWheelEvent event(pos,
                      widget->mapToGlobal(QPointF(pos)),
                      QPoint(),
                      QPoint(0, delta),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
}

QScrollBar *bar(HelpTab &tab)
{
    return tab.scrollArea()->verticalScrollBar();
}

} // namespace

class TestHelpTab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QByteArray m_oldHome;
    std::unique_ptr<Prefs> m_prefs;

    std::unique_ptr<HelpTab> makeTab()
    {
        auto tab = std::make_unique<HelpTab>(nullptr, *m_prefs, COLOURS, [](const QString &) {
            QFAIL("the Help tab reports no status");
        });
        tab->resize(880, 560);
        tab->show();
        return tab;
    }

private slots:
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        m_prefs = std::make_unique<Prefs>(m_home.filePath(QStringLiteral("prefs.json")));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    void startsWithEveryCardInOrder()
    {
        auto tab = makeTab();
        QCOMPARE(tab->searchEntry()->text(), QString());
        QCOMPARE(shown(*tab), everything());
        QCOMPARE(bar(*tab)->value(), 0);

        // Bodies keep their line breaks, blank-indented table lines and punctuation.
        QLabel *crf = bodyOf(*tab, QStringLiteral("CRF (Constant Rate Factor)"));
        QVERIFY(crf);
        QCOMPARE(crf->text(),
                 QStringLiteral("Controls video quality for H.264/H.265 encoding.\n"
                                "  0  = lossless (huge files)\n"
                                " 18  = visually perfect — recommended for editing masters\n"
                                " 23  = good quality — default, good balance of size and quality\n"
                                " 28  = smaller files, visible quality loss on fast motion\n"
                                " 51  = worst possible quality\n"
                                "\n"
                                "Lower number = better quality = bigger file."));
        QLabel *preset = bodyOf(*tab, QStringLiteral("Speed Preset"));
        QVERIFY(preset);
        QCOMPARE(preset->text(),
                 QStringLiteral("Controls how hard the encoder works to compress the video.\n"
                                "  ultrafast = very fast encoding, larger file\n"
                                "  medium    = good balance — recommended default\n"
                                "  slow      = smaller file, takes longer\n"
                                "  veryslow  = smallest file, takes a long time\n"
                                "\n"
                                "Quality (CRF) stays the same — only file size and speed change."));
        QLabel *refuse = bodyOf(*tab, QStringLiteral("Why does DaVinci refuse my audio?"));
        QVERIFY(refuse);
        QVERIFY(refuse->text().endsWith(
            QStringLiteral("\n\nFix: Use the DaVinci Safe tab → iPhone MOV Fix preset. This "
                           "converts the audio to PCM which Resolve always accepts.")));
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");

        const QStringList opus = {"# Audio Codecs", "Opus", "# Container Formats", ".WebM"};
        QTest::newRow("opus") << "opus" << opus;
        QTest::newRow("opus in mixed case") << "oPUs" << opus;
        const QStringList crf = {"# Video Codecs",
                                 "H.264 (libx264)",
                                 "# Quality Settings",
                                 "CRF (Constant Rate Factor)",
                                 "Speed Preset",
                                 "# DaVinci Resolve Tips",
                                 "What's the best format for a DaVinci editing master?"};
        QTest::newRow("crf") << "crf" << crf;
        QTest::newRow("CRF") << "CRF" << crf;
        // Only in the titles; section titles are not searched.
        QTest::newRow("title only") << "mp4a" << QStringList{"# Audio Codecs", "AAC (mp4a)"};
        QTest::newRow("section title only") << "tips" << QStringList{"(none)"};
        QTest::newRow("nothing") << "zzz" << QStringList{"(none)"};
        // Blanks are characters: not trimmed, and they match inside the bodies' tables.
        QTest::newRow("one blank") << " " << everything();
        QTest::newRow("trailing blank") << "opus " << QStringList{"# Container Formats", ".WebM"};
        QTest::newRow("table line")
            << "  0  = lossless" << QStringList{"# Quality Settings", "CRF (Constant Rate Factor)"};
        QTest::newRow("no match across title and body") << "vp9google" << QStringList{"(none)"};
    }
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        auto tab = makeTab();
        QTest::keyClicks(tab->searchEntry(), typed);
        QCOMPARE(tab->searchEntry()->text(), typed);
        QCOMPARE(shown(*tab), expected);

        // Emptying the entry brings every card back in order.
        tab->searchEntry()->selectAll();
        QTest::keyClick(tab->searchEntry(), Qt::Key_Backspace);
        QCOMPARE(shown(*tab), everything());
    }

    void everyChangeOfTheSearchReturnsToTheTop()
    {
        auto tab = makeTab();
        QLineEdit *entry = tab->searchEntry();
        QScrollBar *scroll = bar(*tab);
        const auto toBottom = [&] {
            QVERIFY(scroll->maximum() > 0);
            scroll->setValue(scroll->maximum());
            QVERIFY(scroll->value() > 0);
        };

        toBottom();
        QTest::keyClicks(entry, QStringLiteral("e")); // most cards stay, so the list is long
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), 0);

        toBottom();
        QTest::keyClicks(entry, QStringLiteral("o"));
        QCOMPARE(scroll->value(), 0);

        toBottom();
        QTest::keyClick(entry, Qt::Key_Backspace);
        QCOMPARE(scroll->value(), 0);

        toBottom();
        QTest::mouseClick(tab->clearButton(), Qt::LeftButton);
        QCOMPARE(entry->text(), QString());
        QCOMPARE(shown(*tab), everything());
        QCOMPARE(scroll->value(), 0);

        // Clear on an empty entry shows the whole list from its top all the same.
        toBottom();
        QTest::mouseClick(tab->clearButton(), Qt::LeftButton);
        QCOMPARE(shown(*tab), everything());
        QCOMPARE(scroll->value(), 0);

        // From no results back to everything.
        QTest::keyClicks(entry, QStringLiteral("tips"));
        QCOMPARE(shown(*tab), QStringList{"(none)"});
        QTest::mouseClick(tab->clearButton(), Qt::LeftButton);
        QCOMPARE(shown(*tab), everything());
    }

    void wheelScrollsByTenthsOfTheView_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("units"); // downward
        QTest::newRow("one notch up") << QList<int>{120} << -1;
        QTest::newRow("one notch down") << QList<int>{-120} << 1;
        QTest::newRow("two notches up") << QList<int>{240} << -2;
        QTest::newRow("three notches down") << QList<int>{-360} << 3;
        // Parts of a notch wait until they make a whole one, up as well as down.
        QTest::newRow("part notch up") << QList<int>{60} << 0;
        QTest::newRow("part notch down") << QList<int>{-1} << 0;
        QTest::newRow("touchpad up") << QList<int>{30, 30, 30, 30} << -1;
        QTest::newRow("touchpad down") << QList<int>{-40, -40, -40, -40} << 1;
    }
    void wheelScrollsByTenthsOfTheView()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, units);
        // Over a card's text, over the gap beside the cards, and over the scroll bar.
        for (int targetIndex = 0; targetIndex < 3; ++targetIndex) {
            auto tab = makeTab();
            QScrollBar *scroll = bar(*tab);
            const int unit = tab->scrollArea()->viewport()->height() / 10;
            QVERIFY(unit > 0);
            QVERIFY(scroll->maximum() > 10 * unit);
            scroll->setValue(5 * unit);
            QLabel *body = bodyOf(*tab, QStringLiteral("VP9"));
            QVERIFY(body);
            const QPoint beside(tab->cardFrame()->width() + 4, 4);
            QVERIFY(tab->scrollArea()->viewport()->rect().contains(beside));
            const QList<QPair<QWidget *, QPoint>> targets = {{body, {}},
                                                             {tab->scrollArea()->viewport(), beside},
                                                             {scroll, {}}};
            const auto &[target, pos] = targets.at(targetIndex);
            for (int delta : deltas)
                wheel(target, delta, pos);
            QCOMPARE(scroll->value(), (5 + units) * unit);

            // The ends hold.
            scroll->setValue(0);
            wheel(body, 120);
            QCOMPARE(scroll->value(), 0);
            scroll->setValue(scroll->maximum());
            wheel(body, -120);
            QCOMPARE(scroll->value(), scroll->maximum());
        }
    }

    // The wheel belongs to what is under the pointer: other tabs' wheels leave the Help list
    // where it is, shown or hidden, and so does the wheel over the search row.
    void wheelElsewhereLeavesTheListAlone()
    {
        Prefs prefs;
        App app(prefs);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTabWidget *notebook = app.notebook();
        auto *help = qobject_cast<HelpTab *>(notebook->widget(notebook->count() - 1));
        QVERIFY(help);
        notebook->setCurrentWidget(help);
        QScrollBar *scroll = bar(*help);
        QTRY_VERIFY(scroll->maximum() > 0);
        const int middle = scroll->maximum() / 2;
        scroll->setValue(middle);

        wheel(help->searchEntry(), -120);
        wheel(help->clearButton(), -120);
        QCOMPARE(scroll->value(), middle);

        notebook->setCurrentIndex(0);
        auto *log = notebook->currentWidget()->findChild<QPlainTextEdit *>();
        QVERIFY(log);
        for (int i = 0; i < 4; ++i)
            log->appendPlainText(QStringLiteral("line\n").repeated(40));
        wheel(log->viewport(), -120);
        wheel(log->viewport(), -240);
        wheel(notebook->currentWidget(), -120);
        QCOMPARE(scroll->value(), middle);

        // And back on the Help tab the list scrolls under the pointer.
        notebook->setCurrentWidget(help);
        wheel(help->scrollArea()->viewport(), -120, QPoint(2, 2));
        QVERIFY(scroll->value() > middle);
    }

    // The cards draw in the palette's colours under the window's theme, at their natural size.
    void look()
    {
        Prefs prefs;
        App app(prefs);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *help = qobject_cast<HelpTab *>(app.notebook()->widget(app.notebook()->count() - 1));
        QVERIFY(help);
        app.notebook()->setCurrentWidget(help);
        QTRY_VERIFY(help->cardFrame()->isVisible());

        QScrollArea *area = help->scrollArea();
        const QRect areaRect(area->mapTo(help, QPoint(0, 0)), area->size());
        QCOMPARE(areaRect.left(), 14);
        QCOMPARE(help->width() - 1 - areaRect.right(), 14);
        QCOMPARE(help->height() - 1 - areaRect.bottom(), 10);
        const int rowTop = std::min({help->searchEntry()->mapTo(help, QPoint(0, 0)).y(),
                                     help->clearButton()->mapTo(help, QPoint(0, 0)).y()});
        QCOMPARE(rowTop, 12);

        // The frame keeps its natural width; bodies wrap at 680 px and no wider.
        QWidget *frame = help->cardFrame();
        QCOMPARE(frame->pos(), QPoint(0, 0));
        QVERIFY(frame->width() < area->viewport()->width());
        int widest = 0;
        for (const QString &title : ALL_TITLES) {
            QLabel *body = bodyOf(*help, title);
            QVERIFY(body);
            QVERIFY2(body->width() <= 680, qPrintable(title));
            QVERIFY2(body->height() >= body->heightForWidth(body->width()), qPrintable(title));
            widest = std::max(widest, body->width());
        }
        QVERIFY(widest > 600);

        const QImage image = help->grab().toImage();
        const auto colourAt = [&](QWidget *widget, QPoint pos) {
            return QColor(image.pixel(widget->mapTo(help, pos)));
        };
        QLabel *body = bodyOf(*help, QStringLiteral("H.264 (libx264)"));
        QWidget *card = body->parentWidget();
        QCOMPARE(colourAt(card, QPoint(3, 3)), QColor(COLOURS.PANEL));
        QCOMPARE(colourAt(area->viewport(), QPoint(frame->width() + 4, 4)), QColor(COLOURS.BG));
        // The accent rule sits between the first heading and the first card.
        const int ruleY = card->mapTo(frame, QPoint(0, 0)).y() - 3 - 6 - 1;
        QCOMPARE(QColor(image.pixel(frame->mapTo(help, QPoint(10, ruleY)))), QColor(COLOURS.ACCENT));
        QCOMPARE(body->palette().color(QPalette::WindowText), QColor("#a8b8c8"));
    }
};

QTEST_MAIN(TestHelpTab)
#include "tst_help_tab.moc"
