#pragma once

#include "tab.h"

#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// Plain-language notes on every tab and option, and on the codecs, containers and settings
// that the tabs offer, as cards under section headings, with a search box that filters them as
// the user types.
class HelpTab : public Tab
{
    Q_OBJECT
public:
    struct Entry
    {
        QString title;
        QString body;
        // Other words a user may type for the entry: searched, never shown.
        QStringList keywords = {};
    };
    struct Section
    {
        QString title;
        QList<Entry> entries;
    };
    static const QList<Section> HELP_CONTENT;

    HelpTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);

    // Shows the cards whose title, body or one of whose keywords holds the search text, ignoring
    // case, and the headings of the sections that keep at least one card.
    void populate(const QString &search = {});
    // Filters for the entry's current text and returns the list to its top.
    void onSearch();

    QLineEdit *searchEntry() const { return m_search; }
    QPushButton *clearButton() const { return m_clear; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *cardFrame() const { return m_cards; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void buildCards();

    struct Card
    {
        QWidget *widget;
        // Lower-cased once, so that a keystroke costs no more than the comparisons.
        QString title;
        QString body;
        QStringList keywords;
    };
    struct Block
    {
        // The heading, its rule and the space after the section: shown with any card.
        QList<QWidget *> parts;
        QList<Card> cards;
    };

    QLineEdit *m_search = nullptr;
    QPushButton *m_clear = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_cards = nullptr;
    QList<Block> m_blocks;
    QLabel *m_noResults = nullptr;
};
