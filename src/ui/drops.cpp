/*
 * Turns a tab into one drop target through an event filter that passes dropped addresses to a
 * callback. The first Show closes the tab's children to drops, and later drags anywhere on the tab
 * then arrive at the filter.
 */
#include "drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QWidget>

namespace {

class FileDrops : public QObject
{
public:
    FileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take)
        : QObject(tab)
        , m_tab(tab)
        , m_take(std::move(take))
    {
        tab->setAcceptDrops(true);
        tab->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // By the time the tab is first shown, its rows are all there.
            if (!m_fieldsClosed) {
                // A child that accepts drops would receive the event in the tab's place. The
                // search is recursive, so fields nested inside rows are closed too.
                for (QWidget *child : m_tab->findChildren<QWidget *>())
                    child->setAcceptDrops(false);
                m_fieldsClosed = true;
            }
            return false;
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            if (enter->mimeData()->hasUrls() || enter->mimeData()->hasText())
                enter->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // Dropped text without addresses arrives as an empty list, which the callback has to
            // expect.
            m_take(drop->mimeData()->urls());
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWidget *m_tab;
    std::function<void(const QList<QUrl> &)> m_take;
    bool m_fieldsClosed = false;
};

} // namespace

void acceptFileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take)
{
    // The tab is the filter's QObject parent and deletes it, so no pointer is kept.
    new FileDrops(tab, std::move(take));
}

QString dropRefusedLine(const QStringList &names)
{
    return QStringLiteral("⚠  Not taken here: %1").arg(names.join(QStringLiteral(", ")));
}
