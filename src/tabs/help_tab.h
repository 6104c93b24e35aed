#pragma once

#include "tab.h"

#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// Plain-language notes on the codecs, containers and settings that the other tabs offer, as
// cards under section headings, with a search box that filters them as the user types.
class HelpTab : public Tab
{
    Q_OBJECT
public:
    struct Entry
    {
        QString title;
        QString body;
    };
    struct Section
    {
        QString title;
        QList<Entry> entries;
    };
    static const QList<Section> HELP_CONTENT;

    HelpTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    // Shows the cards whose title or body holds the search text, ignoring case, and the
    // headings of the sections that keep at least one card.
    void _populate(const QString &search = {});
    // Filters for the entry's current text and returns the list to its top.
    void _on_search();

    QLineEdit *search_entry() const { return _search; }
    QPushButton *clear_button() const { return _clear; }
    QScrollArea *scroll_area() const { return _scroll; }
    QWidget *card_frame() const { return _cards; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _build();
    void _build_cards();

    struct Card
    {
        QWidget *widget;
        // Lower-cased once, so that a keystroke costs no more than the comparisons.
        QString title;
        QString body;
    };
    struct Block
    {
        // The heading, its rule and the space after the section: shown with any card.
        QList<QWidget *> parts;
        QList<Card> cards;
    };

    QLineEdit *_search = nullptr;
    QPushButton *_clear = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_cards = nullptr;
    QList<Block> _blocks;
    QLabel *_no_results = nullptr;
};
