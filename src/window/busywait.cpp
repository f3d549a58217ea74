/*
 * Blocks user input across the application for the object's lifetime. The constructor installs an
 * application-wide event filter and sets a wait cursor, and the destructor undoes both in reverse
 * order. The filter drops input and close events and passes all others on.
 */
#include "window/busywait.h"

#include <QApplication>
#include <QEvent>

BusyWait::BusyWait()
{
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyWait::~BusyWait()
{
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

bool BusyWait::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod: // text composed through an input method
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    case QEvent::Close: // a window closed meanwhile would end the program under the wait
        event->ignore();
        // Returning true keeps the event from every target; ignore() marks a close as refused.
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
