#pragma once

#include <QImage>
#include <QString>
#include <QThread>

// The download of one offer's picture for the preview, on a thread of its own,
// so that the window takes input however slow the picture server is. The
// picture is decoded here too; only the finished image goes to the GUI thread.
// No cookie goes with it: a picture needs no session. A fetch asked to stop (a
// newer selection has its own fetch, or the program is quitting) ends within
// about 0.1 s and says nothing.
class PictureFetch : public QThread
{
    Q_OBJECT

public:
    // `serial` comes back with the outcome, so that the window can tell the
    // picture of the current selection from that of an earlier one.
    PictureFetch(quint64 serial, const QString &address);

    const quint64 serial;
    const QString address;

signals:
    // Once per fetch that was not asked to stop: the picture, or a null image
    // and one line for the log pane saying why there is none.
    void fetched(quint64 serial, const QImage &picture, const QString &failure);

protected:
    void run() override;
};
