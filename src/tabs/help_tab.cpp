#include "help_tab.h"

#include "ui/widgets.h"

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
        , m_wrap(wrap)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    QSize sizeHint() const override
    {
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, m_wrap, QWIDGETSIZE_MAX),
                                                      Qt::AlignLeft | Qt::TextWordWrap,
                                                      this->text());
        const QMargins margins = contentsMargins();
        return {text.width() + margins.left() + margins.right(),
                text.height() + margins.top() + margins.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_wrap;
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
        m_pending += event->angleDelta().y();
        const int notches = m_pending / 120;
        m_pending -= notches * 120;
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
    int m_pending = 0; // part of a notch not yet scrolled
};

// A card takes keyboard focus, so the whole list can be read by tabbing through it (the view
// follows the focus); a screen reader reads its title as its name and its text as its
// description. The focused card shows a frame in the accent colour.
class HelpCard : public QFrame
{
public:
    HelpCard(const HelpTab::Entry &entry, const QColor &focus)
        : m_focus(focus)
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
        painter.setPen(QPen(m_focus, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor m_focus;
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

HelpTab::HelpTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : Tab(parent, prefs, colours, std::move(statusCb))
{
    build();
}

void HelpTab::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("🔍  Search:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(charWidth(label, 10));
    m_search = new QLineEdit(this);
    m_search->setFixedWidth(charWidth(m_search, 36) + 8);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    label->setBuddy(m_search);
    // Read as its word, not the name of the magnifier before it.
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_clear->setAccessibleDescription(QStringLiteral("Clears the search and shows every card"));
    searchRow->addWidget(label);
    searchRow->addSpacing(6);
    searchRow->addWidget(m_search);
    searchRow->addSpacing(8);
    searchRow->addWidget(m_clear);
    searchRow->addStretch(1);
    column->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, &HelpTab::onSearch);
    // Clearing an empty entry changes no text, yet still shows the whole list from its top.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_search->text().isEmpty())
            onSearch();
        else
            m_search->clear();
    });

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addSpacing(6 + 4);
    column->addWidget(line);
    column->addSpacing(4);

    m_scroll = new CardScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // It takes focus, so the arrow and page keys can scroll it; a reader says what it holds.
    m_scroll->setAccessibleName(QStringLiteral("Help topics"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColours(m_scroll->viewport(), m_colours.BG);
    m_scroll->viewport()->setAutoFillBackground(true);
    column->addWidget(m_scroll, 1);
}

void HelpTab::showEvent(QShowEvent *event)
{
    // The cards are made when the tab is first shown: most sessions never open Help, and
    // making them costs start-up time.
    if (!m_cards) {
        buildCards();
        populate(m_search->text());
    }
    Tab::showEvent(event);
}

void HelpTab::buildCards()
{
    // The cards keep their natural size: the frame follows its contents and is never
    // stretched to the view, whose scroll range follows the frame.
    m_cards = new QWidget;
    setColours(m_cards, m_colours.BG);
    m_cards->setAutoFillBackground(true);
    auto *cardsLayout = new QVBoxLayout(m_cards);
    cardsLayout->setSizeConstraint(QLayout::SetFixedSize);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(0);

    // Every card is made once; a search only shows and hides them. All parts of the list sit
    // in the one layout, so that a search settles its new size at once.
    for (const Section &section : HELP_CONTENT) {
        Block block;
        auto *heading = new SectionLabel(nullptr, section.title);
        heading->setObjectName(QStringLiteral("help_heading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(uiFont(11, true));
        heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setColours(heading, m_colours.BG, m_colours.ACCENT);
        block.parts.append(spaced(m_cards, heading, 12, 0));

        auto *rule = new QFrame;
        rule->setFixedHeight(2);
        setColours(rule, m_colours.ACCENT);
        rule->setAutoFillBackground(true);
        block.parts.append(spaced(m_cards, rule, 2, 6));
        for (QWidget *part : std::as_const(block.parts))
            cardsLayout->addWidget(part);

        for (const Entry &entry : section.entries) {
            auto *card = new HelpCard(entry, QColor(m_colours.ACCENT));
            card->setObjectName(QStringLiteral("help_card"));
            setColours(card, m_colours.PANEL);
            card->setAutoFillBackground(true);
            auto *cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(12, 8, 12, 8);
            cardLayout->setSpacing(0);

            auto *title = new QLabel(entry.title, card);
            title->setTextFormat(Qt::PlainText);
            title->setFont(uiFont(10, true));
            title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setColours(title, m_colours.PANEL, m_colours.FG);
            cardLayout->addWidget(title);

            auto *body = new WrappedLabel(entry.body, BODY_WRAP, card);
            body->setFont(uiFont(9));
            setColours(body, m_colours.PANEL, QStringLiteral("#a8b8c8"));
            cardLayout->addSpacing(4);
            cardLayout->addWidget(body, 0, Qt::AlignLeft | Qt::AlignTop);

            QWidget *holder = spaced(m_cards, card, 3, 3);
            cardsLayout->addWidget(holder);
            block.cards.append({holder, entry.title.toLower(), entry.body.toLower()});
        }

        // The section's own space below its last card.
        auto *end = new QWidget(m_cards);
        end->setFixedHeight(2);
        cardsLayout->addWidget(end);
        block.parts.append(end);
        m_blocks.append(block);
    }

    m_noResults = new QLabel(QStringLiteral("No results found."), m_cards);
    m_noResults->setObjectName(QStringLiteral("help_no_results"));
    m_noResults->setFont(uiFont(10));
    setColours(m_noResults, m_colours.BG, QStringLiteral("#858596"));
    m_noResults->setContentsMargins(0, 40, 0, 40);
    cardsLayout->addWidget(m_noResults);

    m_scroll->setWidget(m_cards);
}

void HelpTab::populate(const QString &search)
{
    if (!m_cards)
        return; // made, and filtered, when first shown
    // Not trimmed: a blank is a character like any other.
    const QString needle = search.toLower();
    bool any = false;
    for (Block &block : m_blocks) {
        bool inBlock = false;
        for (Card &card : block.cards) {
            const bool match = needle.isEmpty() || card.title.contains(needle)
                               || card.body.contains(needle);
            card.widget->setVisible(match);
            inBlock = inBlock || match;
        }
        for (QWidget *part : std::as_const(block.parts))
            part->setVisible(inBlock);
        any = any || inBlock;
    }
    m_noResults->setVisible(!any);
    // Settle the new size now, so that the view's range and the top are right at once. A list
    // not on screen yet settles when it is shown, which keeps it out of the start-up time.
    if (isVisible())
        m_cards->layout()->activate();
}

void HelpTab::onSearch()
{
    populate(m_search->text());
    m_scroll->verticalScrollBar()->setValue(0);
}
