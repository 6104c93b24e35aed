// Help knows the program: every label a user meets on a tab (a row's label, a check box, a
// radio button, a button, a heading, a choice in a list) is named by some Help card, so that a
// search for the words on the screen finds what they do.

#include "tabs/help_tab.h"
#include "test_support.h"
#include "window_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// A control's words as Help would quote them: without its emoji, the blanks around it and
// inside it doubled, a trailing colon or "…", and the "&&" that a button shows as "&".
QString labelWords(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    QString kept;
    for (const char32_t code : text.toUcs4()) {
        const bool emoji = QChar::category(code) == QChar::Symbol_Other || code == 0xFE0F
                           || code == 0x200D;
        if (!emoji)
            kept += QString::fromUcs4(&code, 1);
    }
    kept = kept.simplified();
    while (kept.endsWith(u':') || kept.endsWith(u'…')) {
        kept.chop(1);
        kept = kept.simplified();
    }
    return kept;
}

// Text that only shows a value (a number, a size), not an option to explain.
bool isValue(const QString &words)
{
    static const QRegularExpression LETTER(QStringLiteral("\\p{L}"));
    return !words.contains(LETTER);
}

// What names a control or a group of them on the page: each with its kind, for the message.
QList<QPair<QString, QString>> labelsOf(QWidget *page)
{
    QList<QPair<QString, QString>> labels;
    const auto add = [&labels](const char *kind, const QString &text) {
        const QString words = labelWords(text);
        if (!words.isEmpty() && !isValue(words))
            labels.append({QString::fromLatin1(kind), words});
    };
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            // A row's label ends with its colon; a heading is bold. Other labels show values,
            // hints and progress.
            const QString text = label->text().trimmed();
            if (text.endsWith(u':') || label->font().bold())
                add("label", text);
        } else if (qobject_cast<QCheckBox *>(widget)) {
            add("check box", static_cast<QAbstractButton *>(widget)->text());
        } else if (qobject_cast<QRadioButton *>(widget)) {
            add("radio button", static_cast<QAbstractButton *>(widget)->text());
        } else if (qobject_cast<QPushButton *>(widget)) {
            add("button", static_cast<QAbstractButton *>(widget)->text());
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            for (int row = 0; row < box->count(); ++row)
                add("list choice", box->itemText(row));
        }
    }
    return labels;
}

// Every card's title and text, lower-cased and with its blanks made single.
QStringList helpTexts()
{
    QStringList texts;
    for (const HelpTab::Section &section : HelpTab::HELP_CONTENT) {
        for (const HelpTab::Entry &entry : section.entries)
            texts << (entry.title + u'\n' + entry.body).simplified().toLower();
    }
    return texts;
}

} // namespace

class TestHelpCoverage : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWindow> m_window;

private slots:
    void initTestCase() { m_window = std::make_unique<TestWindow>(); }
    void cleanupTestCase() { m_window.reset(); }

    // The checks on the words themselves, so that a label is neither missed nor made up.
    void labelWordsAreThoseOnScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        QTest::newRow("row label") << "Size limit:"
                                   << "Size limit";
        QTest::newRow("emoji and blanks") << "▶  Start Compress"
                                          << "Start Compress";
        QTest::newRow("emoji of two code units") << "📂  Open output folder"
                                                 << "Open output folder";
        QTest::newRow("emoji with its variant") << "⚠️  Missing"
                                                << "Missing";
        QTest::newRow("trailing dots") << "✂  Choose the part…"
                                       << "Choose the part";
        QTest::newRow("doubled ampersand") << "Strip EXIF / metadata  (removes GPS && camera info)"
                                           << "Strip EXIF / metadata (removes GPS & camera info)";
        QTest::newRow("dash kept") << "WAV  (PCM 16-bit — universal)"
                                   << "WAV (PCM 16-bit — universal)";
        QTest::newRow("heading") << "  Compression defaults"
                                 << "Compression defaults";
    }
    void labelWordsAreThoseOnScreen()
    {
        QFETCH(QString, text);
        QFETCH(QString, words);
        QCOMPARE(labelWords(text), words);
    }

    void everyControlHasACard_data()
    {
        QTest::addColumn<int>("index");
        QTabWidget *notebook = m_window->app()->notebook();
        for (int i = 0; i < notebook->count(); ++i) {
            // Help's own search row is Help itself.
            if (!qobject_cast<HelpTab *>(notebook->widget(i)))
                QTest::newRow(qPrintable(labelWords(notebook->tabText(i)))) << i;
        }
    }
    void everyControlHasACard()
    {
        QFETCH(int, index);
        QWidget *page = m_window->app()->notebook()->widget(index);
        const QList<QPair<QString, QString>> labels = labelsOf(page);
        QVERIFY(labels.size() > 3);
        const QStringList texts = helpTexts();
        QStringList missing;
        for (const auto &[kind, words] : labels) {
            const QString needle = words.toLower();
            const bool named = std::any_of(texts.cbegin(),
                                           texts.cend(),
                                           [&needle](const QString &text) {
                                               return text.contains(needle);
                                           });
            const QString line = QStringLiteral("%1 \"%2\"").arg(kind, words);
            if (!named && !missing.contains(line))
                missing << line;
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("no Help card names:\n") + missing.join(u'\n')));
    }
};

QTEST_MAIN(TestHelpCoverage)
#include "tst_help_coverage.moc"
