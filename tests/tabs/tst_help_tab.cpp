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

// The sections that Help began with, and their cards: they come first, in this order.
const QStringList FIRST_HEADINGS = {"Video Codecs",
                                    "Audio Codecs",
                                    "Container Formats",
                                    "Quality Settings",
                                    "DaVinci Resolve Tips"};

const QStringList FIRST_TITLES = {"H.264 (libx264)",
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

QStringList allTitles()
{
    QStringList titles;
    for (const HelpTab::Section &section : HelpTab::HELP_CONTENT) {
        for (const HelpTab::Entry &entry : section.entries)
            titles << entry.title;
    }
    return titles;
}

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

// Every heading and card, in the order of the content.
QStringList everything()
{
    QStringList all;
    for (const HelpTab::Section &section : HelpTab::HELP_CONTENT) {
        all << QStringLiteral("# ") + section.title;
        for (const HelpTab::Entry &entry : section.entries)
            all << entry.title;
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

    std::unique_ptr<HelpTab> makeTab(int width = 880)
    {
        auto tab = std::make_unique<HelpTab>(nullptr, *m_prefs, COLOURS, [](const QString &) {
            QFAIL("the Help tab reports no status");
        });
        tab->resize(width, 560);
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
        // The sections Help began with come first, their cards in their order; the tabs' own
        // sections follow.
        QStringList headings;
        QStringList firstTitles;
        for (const HelpTab::Section &section : HelpTab::HELP_CONTENT) {
            headings << section.title;
            if (headings.size() <= FIRST_HEADINGS.size()) {
                for (const HelpTab::Entry &entry : section.entries)
                    firstTitles << entry.title;
            }
        }
        QCOMPARE(headings.mid(0, FIRST_HEADINGS.size()), FIRST_HEADINGS);
        QCOMPARE(firstTitles, FIRST_TITLES);
        QVERIFY(headings.size() > FIRST_HEADINGS.size());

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
            QStringLiteral("Both convert the audio to PCM which Resolve always accepts.")));
        // The free Resolve on Linux reads no H.264, so the cards that name it point there to
        // the preset that it does read.
        const QString linuxPreset = QStringLiteral("“🐧  DaVinci on Linux (free)”");
        for (const QString &title : {QStringLiteral("H.264 (libx264)"),
                                     QStringLiteral("H.265 / HEVC"),
                                     QStringLiteral("Why does DaVinci refuse my audio?"),
                                     QStringLiteral("DaVinci tab")}) {
            QLabel *body = bodyOf(*tab, title);
            QVERIFY2(body, qPrintable(title));
            QVERIFY2(body->text().contains(linuxPreset), qPrintable(title));
        }
        QVERIFY(!bodyOf(*tab, QStringLiteral("H.264 (libx264)"))
                     ->text()
                     .contains(QStringLiteral("Works in DaVinci Resolve")));
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");

        const QStringList opus = {"# Audio Codecs",
                                  "Opus",
                                  "# Container Formats",
                                  ".WebM",
                                  "# Convert Tab",
                                  "Output format"};
        QTest::newRow("opus") << "opus" << opus;
        QTest::newRow("opus in mixed case") << "oPUs" << opus;
        const QStringList crf
            = {"# Video Codecs",
               "H.264 (libx264)",
               "# Quality Settings",
               "CRF (Constant Rate Factor)",
               "Speed Preset",
               "# DaVinci Resolve Tips",
               "What's the best format for a DaVinci editing master?",
               "# Compress Tab",
               "Quality (CRF) and Speed preset",
               "# DaVinci Tab",
               "Preset",
               "# Settings Tab",
               "Compression defaults: Default CRF, Default preset, Default audio"};
        QTest::newRow("crf") << "crf" << crf;
        QTest::newRow("CRF") << "CRF" << crf;
        // Only in the titles; section titles are not searched.
        QTest::newRow("title only") << "mp4a" << QStringList{"# Audio Codecs", "AAC (mp4a)"};
        // Only in the keywords, which are searched but not shown.
        QTest::newRow("keyword only")
            << "WhatsApp"
            << QStringList{"# Compress Tab", "Size limit", "# Help Tab", "Searching Help"};
        QTest::newRow("keyword only, in lower case")
            << "whatsapp"
            << QStringList{"# Compress Tab", "Size limit", "# Help Tab", "Searching Help"};
        QTest::newRow("part of a keyword")
            << "subdirect" << QStringList{"# Files, Folders and Running", "Include subfolders"};
        QTest::newRow("section title only") << "tips" << QStringList{"(none)"};
        QTest::newRow("nothing") << "zzz" << QStringList{"(none)"};
        // Blanks are characters: not trimmed, and they match inside the bodies' tables.
        QTest::newRow("one blank") << " " << everything();
        QTest::newRow("trailing blank") << "opus " << QStringList{"# Container Formats", ".WebM"};
        QTest::newRow("table line")
            << "  0  = lossless" << QStringList{"# Quality Settings", "CRF (Constant Rate Factor)"};
        QTest::newRow("no match across title and body") << "vp9google" << QStringList{"(none)"};
        // Nor across the body and a keyword, or from one keyword to the next.
        QTest::newRow("no match across body and keyword")
            << "resolve editing.youtube" << QStringList{"(none)"};
        QTest::newRow("no match across keywords") << "youtubewebm" << QStringList{"(none)"};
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

    // The words a user types for what the program does find the card that tells about it,
    // whether they stand in its text or only among its keywords.
    void searchWordsFindTheirCard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        QTest::newRow("size limit") << "size limit"
                                    << "Size limit";
        QTest::newRow("HEIC") << "HEIC"
                              << "iPhone photos (HEIC) and camera RAW";
        QTest::newRow("email") << "email"
                               << "Size limit";
        QTest::newRow("subfolders") << "subfolders"
                                    << "Include subfolders";
        QTest::newRow("already done") << "already done"
                                      << "Skip files already done";
        QTest::newRow("location") << "location"
                                  << "Remove location";
        QTest::newRow("ringtone") << "ringtone"
                                  << "Ringtone tab";
        QTest::newRow("import") << "import"
                                << "Will it import?";
        QTest::newRow("Linux") << "Linux"
                               << "DaVinci tab";
        QTest::newRow("time left") << "time left"
                                   << "Progress and time left";
        QTest::newRow("smaller") << "smaller"
                                 << "Compress tab";
        QTest::newRow("WhatsApp") << "WhatsApp"
                                  << "Size limit";
        QTest::newRow("GPS") << "GPS"
                             << "Remove location";
        QTest::newRow("shrink") << "shrink"
                                << "Compress tab";
        QTest::newRow("iPhone") << "iPhone"
                                << "iPhone photos (HEIC) and camera RAW";
        QTest::newRow("RAW") << "RAW"
                             << "iPhone photos (HEIC) and camera RAW";
        QTest::newRow("mp3") << "mp3"
                             << "Output format (audio)";
        QTest::newRow("trim") << "trim"
                              << "Trim";
        QTest::newRow("cut") << "cut"
                             << "Trim";
        QTest::newRow("merge") << "merge"
                               << "Join into one file";
        QTest::newRow("combine") << "combine"
                                 << "Join into one file";
        QTest::newRow("loud") << "loud"
                              << "Even out volume";
        QTest::newRow("eta") << "eta"
                             << "Progress and time left";
        QTest::newRow("where saved") << "saved"
                                     << "Where do the outputs go? (Output folder)";
    }
    void searchWordsFindTheirCard()
    {
        QFETCH(QString, typed);
        QFETCH(QString, title);
        auto tab = makeTab();
        QTest::keyClicks(tab->searchEntry(), typed);
        const QStringList cards = shown(*tab);
        QVERIFY2(!cards.contains(QStringLiteral("(none)")), qPrintable(typed));
        QVERIFY2(cards.contains(title), qPrintable(cards.join(QStringLiteral(" | "))));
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
        // Over a card's text, over the gap beside the cards (in a view wider than they grow),
        // and over the scroll bar.
        for (int targetIndex = 0; targetIndex < 3; ++targetIndex) {
            auto tab = makeTab(targetIndex == 1 ? 1500 : 880);
            QScrollBar *scroll = bar(*tab);
            const int unit = tab->scrollArea()->viewport()->height() / 10;
            QVERIFY(unit > 0);
            QVERIFY(scroll->maximum() > 10 * unit);
            scroll->setValue(5 * unit);
            QLabel *body = bodyOf(*tab, QStringLiteral("VP9"));
            QVERIFY(body);
            const QPoint beside(tab->cardFrame()->width() + 4, 4);
            if (targetIndex == 1)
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

    // The cards widen with the window up to a comfortable reading width, and in a narrow
    // window wrap their text within the view, so nothing needs scrolling sideways.
    void cardsFollowTheWindowWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920 wide") << QSize(1920, 1080);
        QTest::newRow("760 wide") << QSize(760, 520);
    }
    void cardsFollowTheWindowWidth()
    {
        QFETCH(QSize, size);
        Prefs prefs;
        App app(prefs);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_COMPARE(app.size(), size);
        auto *help = qobject_cast<HelpTab *>(app.notebook()->widget(app.notebook()->count() - 1));
        QVERIFY(help);
        app.notebook()->setCurrentWidget(help);
        QTRY_VERIFY(help->cardFrame() && help->cardFrame()->isVisible());

        QScrollArea *area = help->scrollArea();
        QWidget *viewport = area->viewport();
        QWidget *frame = help->cardFrame();
        QTRY_COMPARE(frame->width(), std::min(viewport->width(), 1100));
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        if (size.width() >= 1920) {
            // Wider than the fixed 720 px of old, yet short of the whole 1900 px.
            QVERIFY(frame->width() >= 1000);
            QVERIFY(frame->width() < viewport->width());
        }
        QVERIFY(frame->height() > viewport->height());
        int widest = 0;
        for (const QString &title : allTitles()) {
            QLabel *body = bodyOf(*help, title);
            QVERIFY(body);
            const QWidget *card = body->parentWidget();
            QVERIFY2(card->mapTo(frame, QPoint(card->width(), 0)).x() <= viewport->width(),
                     qPrintable(title));
            QCOMPARE(body->width(), card->width() - 24);
            QVERIFY2(body->height() >= body->heightForWidth(body->width()), qPrintable(title));
            widest = std::max(widest, body->width());
        }
        QCOMPARE(widest, frame->width() - 24);

        // A search keeps the width, and the list its fit.
        QTest::keyClicks(help->searchEntry(), QStringLiteral("linux"));
        QCOMPARE(frame->width(), std::min(viewport->width(), 1100));
        QLabel *body = bodyOf(*help, QStringLiteral("DaVinci tab"));
        QVERIFY(body && body->isVisible());
        QVERIFY(body->height() >= body->heightForWidth(body->width()));
        QVERIFY(!shown(*help).join(u' ').contains(QStringLiteral("<gap")));
    }

    // The cards draw in the palette's colours under the window's theme, as wide as the view.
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

        // At the window's first size the cards fill the view's width, and every body is as
        // tall as its text needs at the card's width.
        QWidget *frame = help->cardFrame();
        QCOMPARE(frame->pos(), QPoint(0, 0));
        QCOMPARE(frame->width(), area->viewport()->width());
        for (const QString &title : allTitles()) {
            QLabel *body = bodyOf(*help, title);
            QVERIFY(body);
            QCOMPARE(body->width(), frame->width() - 24);
            QVERIFY2(body->height() >= body->heightForWidth(body->width()), qPrintable(title));
        }

        const QImage image = help->grab().toImage();
        const auto colourAt = [&](QWidget *widget, QPoint pos) {
            return QColor(image.pixel(widget->mapTo(help, pos)));
        };
        QLabel *body = bodyOf(*help, QStringLiteral("H.264 (libx264)"));
        QWidget *card = body->parentWidget();
        QCOMPARE(colourAt(card, QPoint(3, 3)), QColor(COLOURS.PANEL));
        QCOMPARE(colourAt(frame, QPoint(4, 4)), QColor(COLOURS.BG));
        // The accent rule sits between the first heading and the first card.
        const int ruleY = card->mapTo(frame, QPoint(0, 0)).y() - 3 - 6 - 1;
        QCOMPARE(QColor(image.pixel(frame->mapTo(help, QPoint(10, ruleY)))), QColor(COLOURS.ACCENT));
        QCOMPARE(body->palette().color(QPalette::WindowText), QColor("#a8b8c8"));
    }
};

QTEST_MAIN(TestHelpTab)
#include "tst_help_tab.moc"
