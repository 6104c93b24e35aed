/*
 * Builds a row of label, path entry and button in which the entry's text is the only place the
 * path is kept. browse asks kdialog or a Qt dialog and writes the answer through set, and get
 * reads the entry back, so typed and browsed paths are treated alike.
 */
#include "file_picker.h"

#include "core/choosers.h"
#include "dialogs.h"
#include "form.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// ---- FilePicker ----------------------------------------------------------------------------

FilePicker::FilePicker(QWidget *parent,
                       const QString &label,
                       ChooserMode mode,
                       const FileTypes &filetypes)
    : QFrame(parent)
    , m_mode(mode)
    , m_filetypes(filetypes.isEmpty() ? ALL_FILES : filetypes)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_label = columnLabel(this, label, 14);
    m_entry = new QLineEdit(this);
    // Paths are long: the entry takes the row's spare width, down to room for a short one.
    m_entry->setMinimumWidth(charWidth(m_entry, 30) + 8);
    m_button = new QPushButton(QStringLiteral("Browse…"), this);
    m_button->setMinimumWidth(charWidth(m_button, 9) + 8);
    connect(m_button, &QPushButton::clicked, this, &FilePicker::browse);
    m_label->setBuddy(m_entry);
    // The button's text goes into its accessible name, so this comes after the text is set.
    nameBrowseButton(m_button, label);

    layout->addWidget(m_label);
    layout->addSpacing(4);
    layout->addWidget(m_entry, 1);
    layout->addSpacing(4);
    layout->addWidget(m_button);
}

QString FilePicker::get() const
{
    return chosenPath(m_entry->text());
}

void FilePicker::set(const QString &text)
{
    m_entry->setText(text);
}

void FilePicker::setFiletypes(const FileTypes &filetypes)
{
    // As in the constructor, an empty list means all files, so a chooser is not left without a
    // filter.
    m_filetypes = filetypes.isEmpty() ? ALL_FILES : filetypes;
}

void FilePicker::browse()
{
    QString chosen;
    if (kdialogAvailable()) {
        chosen = browseKdialog(m_mode, m_filetypes);
    } else {
        const QString filters = dialogNameFilters(m_filetypes);
        switch (m_mode) {
        case ChooserMode::Folder:
            // A folder chooser has no use for the file type filters.
            chosen = QFileDialog::getExistingDirectory(this);
            break;
        case ChooserMode::Save:
            chosen = QFileDialog::getSaveFileName(this, {}, {}, filters);
            break;
        case ChooserMode::File:
        // The entry holds a single path, so Files opens the one-file dialog as well.
        case ChooserMode::Files:
            chosen = QFileDialog::getOpenFileName(this, {}, {}, filters);
            break;
        }
    }
    // A cancelled dialog gives an empty string, and the entry then keeps the path it had.
    if (!chosen.isEmpty())
        set(chosen);
}
