/*
 * Fits a dialog on one screen, the parent's or else the primary one: it grows the dialog to its
 * minimum size hint, shrinks it to the available area, centres it, and pushes its frame back
 * inside the area's edges.
 */
#include "notify/window/onscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void keep_on_screen(QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget();
    QScreen *screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the dialog is left as it is.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QSize size = dialog->size().expandedTo(dialog->minimumSizeHint()).boundedTo(area.size());
    dialog->resize(size);
    // Over the middle of its parent where that is on the screen, else the screen's middle.
    QPoint centre = parent && area.contains(parent->geometry().center()) ? parent->geometry().center() : area.center();
    QRect place(QPoint(0, 0), dialog->frameGeometry().size().boundedTo(area.size()));
    place.moveCenter(centre);
    if (place.right() > area.right())
        place.moveRight(area.right());
    if (place.bottom() > area.bottom())
        place.moveBottom(area.bottom());
    if (place.left() < area.left())
        place.moveLeft(area.left());
    if (place.top() < area.top())
        place.moveTop(area.top());
    dialog->move(place.topLeft());
}
