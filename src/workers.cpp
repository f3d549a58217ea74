/*
 * Keeps a process-wide list of guarded pointers to worker threads. adopt adds one and makes it
 * delete itself when finished, stop_all interrupts every listed thread, waits for each and deletes
 * the survivors, and alive counts them. A thread that deleted itself leaves a null entry, which
 * forget_freed drops before each use.
 */
#include "workers.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>

namespace {

QList<QPointer<QThread>> &adopted()
{
    static QList<QPointer<QThread>> list;
    return list;
}

void forget_freed() { adopted().removeAll(QPointer<QThread>()); }

} // namespace

namespace workers {

void adopt(QThread *worker)
{
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &stop_all);
        hooked = true;
    }
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    forget_freed();
    adopted().append(worker);
}

void stop_all()
{
    forget_freed();
    const QList<QPointer<QThread>> list = adopted();
    for (const QPointer<QThread> &w : list)
        w->requestInterruption();
    for (const QPointer<QThread> &w : list) {
        if (w) {
            w->wait();
            delete w.data();
        }
    }
    forget_freed();
}

int alive()
{
    forget_freed();
    return adopted().size();
}

} // namespace workers
