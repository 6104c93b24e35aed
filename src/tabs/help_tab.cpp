#include "help_tab.h"

#include "core/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

const QList<HelpTab::Section> HelpTab::HELP_CONTENT = {
    {QStringLiteral("Video Codecs"),
     {
         {QStringLiteral("H.264 (libx264)"),
          QStringLiteral(
              "The most widely supported video codec in the world. Works in DaVinci Resolve, "
              "Premiere, Final Cut, VLC, phones, TVs — everything. A safe default for any job. "
              "Slightly lossy but you won't see the difference at CRF 18-23.")},
         {QStringLiteral("H.265 / HEVC"),
          QStringLiteral("Newer than H.264. Same quality at roughly half the file size. Not always "
                         "supported in older versions of DaVinci Resolve without a paid licence. "
                         "Good for storage, not always good for editing.")},
         {QStringLiteral("VP9"),
          QStringLiteral("Google's open-source codec used in WebM files. Good for web video. Not "
                         "recommended for DaVinci Resolve editing.")},
         {QStringLiteral("Copy (stream copy)"),
          QStringLiteral("Doesn't re-encode the video at all — just copies it into a new "
                         "container. Very fast, no quality loss. Only works if the codec is "
                         "already compatible with the output format.")},
     }},
    {QStringLiteral("Audio Codecs"),
     {
         {QStringLiteral("PCM / WAV (pcm_s16le)"),
          QStringLiteral(
              "Uncompressed audio. The gold standard for video editing. DaVinci Resolve accepts "
              "PCM perfectly every time. Files are larger but editing software loves it. 16-bit is "
              "standard; 24-bit is higher quality for music/film work.")},
         {QStringLiteral("AAC (mp4a)"),
          QStringLiteral(
              "The audio codec used by iPhones and most modern cameras. Compressed but good "
              "quality. Fine for playback. DaVinci Resolve sometimes refuses AAC inside a .MOV "
              "container — this is the most common reason audio goes missing in Resolve.")},
         {QStringLiteral("MP3 (libmp3lame)"),
          QStringLiteral("Very widely supported compressed audio. Good for music, podcasts, and "
                         "web use. Not recommended for video editing — use PCM/WAV instead.")},
         {QStringLiteral("FLAC"),
          QStringLiteral("Lossless compressed audio. Smaller than WAV, same quality. Good for "
                         "archiving music. Not all video editors support it.")},
         {QStringLiteral("Opus"),
          QStringLiteral("Modern compressed audio codec used in WebM. Excellent quality at low "
                         "bitrates. Mainly used for web streaming.")},
     }},
    {QStringLiteral("Container Formats"),
     {
         {QStringLiteral(".MP4"),
          QStringLiteral(
              "The most universal video container. Works everywhere. Can hold H.264/H.265 video "
              "and AAC/PCM audio. Best choice for sharing and editing.")},
         {QStringLiteral(".MOV"),
          QStringLiteral("Apple's container format. Used by iPhones and GoPros. Can hold excellent "
                         "quality video but sometimes causes issues in non-Apple software, "
                         "especially with audio codecs.")},
         {QStringLiteral(".MKV (Matroska)"),
          QStringLiteral("Very flexible open container. Can hold almost any codec. Great for "
                         "archiving. Not always supported in older editors.")},
         {QStringLiteral(".AVI"),
          QStringLiteral("Old Microsoft format. Still works in most software but not recommended "
                         "for new projects. Large file sizes.")},
         {QStringLiteral(".WebM"),
          QStringLiteral("Google's web video format. VP9 video + Opus audio. Designed for "
                         "streaming on websites, not for editing.")},
         {QStringLiteral(".WAV"),
          QStringLiteral("Audio-only container. Holds uncompressed PCM audio. The most reliable "
                         "audio format for video editing software.")},
     }},
    {QStringLiteral("Quality Settings"),
     {
         {QStringLiteral("CRF (Constant Rate Factor)"),
          QStringLiteral("Controls video quality for H.264/H.265 encoding.\n"
                         "  0  = lossless (huge files)\n"
                         " 18  = visually perfect — recommended for editing masters\n"
                         " 23  = good quality — default, good balance of size and quality\n"
                         " 28  = smaller files, visible quality loss on fast motion\n"
                         " 51  = worst possible quality\n"
                         "\n"
                         "Lower number = better quality = bigger file.")},
         {QStringLiteral("Speed Preset"),
          QStringLiteral("Controls how hard the encoder works to compress the video.\n"
                         "  ultrafast = very fast encoding, larger file\n"
                         "  medium    = good balance — recommended default\n"
                         "  slow      = smaller file, takes longer\n"
                         "  veryslow  = smallest file, takes a long time\n"
                         "\n"
                         "Quality (CRF) stays the same — only file size and speed change.")},
         {QStringLiteral("Sample Rate"),
          QStringLiteral("How many audio samples per second are captured.\n"
                         "  44100 Hz = CD quality — fine for most uses\n"
                         "  48000 Hz = broadcast standard — use this for video work\n"
                         "  96000 Hz = high-resolution audio — overkill for most projects")},
         {QStringLiteral("Bit Depth (audio)"),
          QStringLiteral("How much detail is captured per audio sample.\n"
                         "  16-bit = CD quality, standard for video editing\n"
                         "  24-bit = professional/film quality, larger files\n"
                         "\n"
                         "16-bit PCM at 48000Hz is the sweet spot for DaVinci Resolve.")},
     }},
    {QStringLiteral("DaVinci Resolve Tips"),
     {
         {QStringLiteral("Why does DaVinci refuse my audio?"),
          QStringLiteral("The most common cause is AAC audio inside a .MOV container. iPhones "
                         "record in this format. DaVinci Resolve (especially on Windows without "
                         "extra codecs installed) often refuses to decode it.\n"
                         "\n"
                         "Fix: Use the DaVinci Safe tab → iPhone MOV Fix preset. This converts the "
                         "audio to PCM which Resolve always accepts.")},
         {QStringLiteral("Why is my iPhone footage sideways?"),
          QStringLiteral("iPhones store rotation as metadata rather than rotating the actual "
                         "pixels. Some editors read this correctly, others don't.\n"
                         "\n"
                         "The iPhone MOV Fix preset applies a video filter to bake the rotation "
                         "into the pixels so it's correct in every editor.")},
         {QStringLiteral("What's the best format for a DaVinci editing master?"),
          QStringLiteral("H.264 video at CRF 18 + PCM 16-bit audio at 48000 Hz, in an MP4 "
                         "container. This is what the DaVinci Safe presets produce. It's not "
                         "lossless but it's visually identical and edits smoothly.")},
         {QStringLiteral("Should I edit from the original or a converted file?"),
          QStringLiteral("Edit from the converted DaVinci Safe file. Keep your originals safely "
                         "backed up. The converted file is what goes into your DaVinci timeline.")},
     }},
};

namespace {

constexpr int BODY_WRAP = 680;

// Wraps its lines at a fixed width and is exactly as wide as its longest line, rather than the
// toolkit's guess for wrapped text, so that each card keeps its natural size.
class WrappedLabel : public QLabel
{
public:
    WrappedLabel(const QString &text, int wrap, QWidget *parent)
        : QLabel(text, parent)
        , _wrap(wrap)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    QSize sizeHint() const override
    {
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, _wrap, QWIDGETSIZE_MAX),
                                                      Qt::AlignLeft | Qt::TextWordWrap,
                                                      this->text());
        const QMargins margins = contentsMargins();
        return {text.width() + margins.left() + margins.right(),
                text.height() + margins.top() + margins.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int _wrap;
};

// The list scrolls by a tenth of its visible height per notch of the wheel, and only for a
// wheel turned over the list or its scroll bar: the other tabs' wheels are their own.
class CardScroll : public QScrollArea
{
public:
    explicit CardScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        verticalScrollBar()->installEventFilter(this);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // Whole notches; a touchpad's small steps add up to them, in either direction alike.
        _pending += event->angleDelta().y();
        const int notches = _pending / 120;
        _pending -= notches * 120;
        const int unit = std::max(1, viewport()->height() / 10);
        verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * unit);
        event->accept();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent *>(event));
            return true;
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int _pending = 0; // part of a notch not yet scrolled
};

// A card takes keyboard focus, so the whole list can be read by tabbing through it (the view
// follows the focus); a screen reader reads its title as its name and its text as its
// description. The focused card shows a frame in the accent colour.
class HelpCard : public QFrame
{
public:
    HelpCard(const HelpTab::Entry &entry, const QColor &focus)
        : _focus(focus)
    {
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(entry.title);
        setAccessibleDescription(entry.body);
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QFrame::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QFrame::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(_focus, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor _focus;
};

// Space above and below a widget that is shown and hidden with it.
QWidget *spaced(QWidget *parent, QWidget *inner, int top, int bottom)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    inner->setParent(holder);
    layout->addWidget(inner);
    return holder;
}

} // namespace

HelpTab::HelpTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : Tab(parent, prefs, colours, std::move(status_cb))
{
    _build();
}

void HelpTab::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(0);

    auto *search_row = new QHBoxLayout;
    search_row->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("🔍  Search:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(char_width(label, 10));
    _search = new QLineEdit(this);
    _search->setFixedWidth(char_width(_search, 36) + 8);
    _clear = new QPushButton(QStringLiteral("Clear"), this);
    label->setBuddy(_search);
    // Read as its word, not the name of the magnifier before it.
    _search->setAccessibleName(QStringLiteral("Search"));
    _clear->setAccessibleDescription(QStringLiteral("Clears the search and shows every card"));
    search_row->addWidget(label);
    search_row->addSpacing(6);
    search_row->addWidget(_search);
    search_row->addSpacing(8);
    search_row->addWidget(_clear);
    search_row->addStretch(1);
    column->addLayout(search_row);
    connect(_search, &QLineEdit::textChanged, this, &HelpTab::_on_search);
    // Clearing an empty entry changes no text, yet still shows the whole list from its top.
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (_search->text().isEmpty())
            _on_search();
        else
            _search->clear();
    });

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addSpacing(6 + 4);
    column->addWidget(line);
    column->addSpacing(4);

    _scroll = new CardScroll(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // It takes focus, so the arrow and page keys can scroll it; a reader says what it holds.
    _scroll->setAccessibleName(QStringLiteral("Help topics"));
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_colours(_scroll->viewport(), _colours.BG);
    _scroll->viewport()->setAutoFillBackground(true);
    column->addWidget(_scroll, 1);
}

void HelpTab::showEvent(QShowEvent *event)
{
    // The cards are made when the tab is first shown: most sessions never open Help, and
    // making them costs start-up time.
    if (!_cards) {
        _build_cards();
        _populate(_search->text());
    }
    Tab::showEvent(event);
}

void HelpTab::_build_cards()
{
    // The cards keep their natural size: the frame follows its contents and is never
    // stretched to the view, whose scroll range follows the frame.
    _cards = new QWidget;
    set_colours(_cards, _colours.BG);
    _cards->setAutoFillBackground(true);
    auto *cards_layout = new QVBoxLayout(_cards);
    cards_layout->setSizeConstraint(QLayout::SetFixedSize);
    cards_layout->setContentsMargins(0, 0, 0, 0);
    cards_layout->setSpacing(0);

    // Every card is made once; a search only shows and hides them. All parts of the list sit
    // in the one layout, so that a search settles its new size at once.
    for (const Section &section : HELP_CONTENT) {
        Block block;
        auto *heading = new SectionLabel(nullptr, section.title);
        heading->setObjectName(QStringLiteral("help_heading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(ui_font(11, true));
        heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        set_colours(heading, _colours.BG, _colours.ACCENT);
        block.parts.append(spaced(_cards, heading, 12, 0));

        auto *rule = new QFrame;
        rule->setFixedHeight(2);
        set_colours(rule, _colours.ACCENT);
        rule->setAutoFillBackground(true);
        block.parts.append(spaced(_cards, rule, 2, 6));
        for (QWidget *part : std::as_const(block.parts))
            cards_layout->addWidget(part);

        for (const Entry &entry : section.entries) {
            auto *card = new HelpCard(entry, QColor(_colours.ACCENT));
            card->setObjectName(QStringLiteral("help_card"));
            set_colours(card, _colours.PANEL);
            card->setAutoFillBackground(true);
            auto *card_layout = new QVBoxLayout(card);
            card_layout->setContentsMargins(12, 8, 12, 8);
            card_layout->setSpacing(0);

            auto *title = new QLabel(entry.title, card);
            title->setTextFormat(Qt::PlainText);
            title->setFont(ui_font(10, true));
            title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            set_colours(title, _colours.PANEL, _colours.FG);
            card_layout->addWidget(title);

            auto *body = new WrappedLabel(entry.body, BODY_WRAP, card);
            body->setFont(ui_font(9));
            set_colours(body, _colours.PANEL, QStringLiteral("#a8b8c8"));
            card_layout->addSpacing(4);
            card_layout->addWidget(body, 0, Qt::AlignLeft | Qt::AlignTop);

            QWidget *holder = spaced(_cards, card, 3, 3);
            cards_layout->addWidget(holder);
            block.cards.append({holder, entry.title.toLower(), entry.body.toLower()});
        }

        // The section's own space below its last card.
        auto *end = new QWidget(_cards);
        end->setFixedHeight(2);
        cards_layout->addWidget(end);
        block.parts.append(end);
        _blocks.append(block);
    }

    _no_results = new QLabel(QStringLiteral("No results found."), _cards);
    _no_results->setObjectName(QStringLiteral("help_no_results"));
    _no_results->setFont(ui_font(10));
    set_colours(_no_results, _colours.BG, QStringLiteral("#666677"));
    _no_results->setContentsMargins(0, 40, 0, 40);
    cards_layout->addWidget(_no_results);

    _scroll->setWidget(_cards);
}

void HelpTab::_populate(const QString &search)
{
    if (!_cards)
        return; // made, and filtered, when first shown
    // Not trimmed: a blank is a character like any other.
    const QString needle = search.toLower();
    bool any = false;
    for (Block &block : _blocks) {
        bool in_block = false;
        for (Card &card : block.cards) {
            const bool match = needle.isEmpty() || card.title.contains(needle)
                               || card.body.contains(needle);
            card.widget->setVisible(match);
            in_block = in_block || match;
        }
        for (QWidget *part : std::as_const(block.parts))
            part->setVisible(in_block);
        any = any || in_block;
    }
    _no_results->setVisible(!any);
    // Settle the new size now, so that the view's range and the top are right at once. A list
    // not on screen yet settles when it is shown, which keeps it out of the start-up time.
    if (isVisible())
        _cards->layout()->activate();
}

void HelpTab::_on_search()
{
    _populate(_search->text());
    _scroll->verticalScrollBar()->setValue(0);
}
