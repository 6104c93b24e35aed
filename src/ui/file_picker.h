#pragma once

#include "core/choosers.h"

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

// A labelled path entry with a Browse button that opens the chooser for its mode. The label
// names the entry for screen readers, and the button is named after the row.
class FilePicker : public QFrame
{
    Q_OBJECT
public:
    explicit FilePicker(QWidget *parent,
                        const QString &label = QStringLiteral("File:"),
                        ChooserMode mode = ChooserMode::File,
                        const FileTypes &filetypes = {});

    // The entry's text without surrounding white space.
    QString get() const;
    void set(const QString &text);

    ChooserMode mode() const { return m_mode; }
    const FileTypes &filetypes() const { return m_filetypes; }
    // The next Browse offers the new list.
    void setFiletypes(const FileTypes &filetypes);

    QLabel *label() const { return m_label; }
    QLineEdit *entry() const { return m_entry; }
    QPushButton *browseButton() const { return m_button; }

    void browse();

private:
    ChooserMode m_mode;
    FileTypes m_filetypes;
    QLabel *m_label;
    QLineEdit *m_entry;
    QPushButton *m_button;
};
