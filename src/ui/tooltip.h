#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

// A hover explanation: the pointer entering the widget shows it, leaving hides it. So does
// anything else the user does meanwhile: the pointer seen over another widget, a click or a key
// anywhere, a popup opening, the window losing the pointer or the focus; Qt doesn't always say
// Leave after a popup has had the pointer. The tip itself takes no click and no key: they reach
// what lies under it. A widget has at most one; a newer Tooltip for the same widget replaces the
// older. Screen readers get the text as the description of the widget, or of the controls inside
// a widget that takes no focus itself, so it is not for pointer users only.
class Tooltip : public QObject
{
    Q_OBJECT
public:
    Tooltip(QWidget *widget, const QString &text);
    ~Tooltip() override;

    QWidget *tipWindow() const { return m_tip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void hide();
    // Whether an event elsewhere in the program, while the tip is up, ends it.
    bool endsTip(QObject *watched, QEvent *event) const;

    QWidget *m_widget;
    QString m_text;
    QPointer<QLabel> m_tip;
};
