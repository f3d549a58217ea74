// Built into ThreadSanitizer builds only (scripts/tsan.sh).
//
// A worker hands its results to the GUI thread through Qt's queued signals:
// Qt copies the arguments into an event, posts it under its own lock and the
// GUI thread takes it out under the same lock. Qt 5 takes that lock with
// futexes ThreadSanitizer does not see, and Debian's Qt is not built with
// ThreadSanitizer, so every such hand-off would look like a race. This file
// tells ThreadSanitizer about it: each signal emitted is a release and each
// event delivered an acquire, of one synchronisation object, through hooks
// QtCore 5.15 calls for any signal and any event. A thread that emits its
// `finished` signal releases the same way, and QThread::wait() returning is
// an acquire: whoever waited for a worker may free it. Races in the
// program's own data, outside these hand-offs, are still reported.

#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

// QtCore's hooks for watching signals (declared in its private headers).
struct QSignalSpyCallbackSet
{
    using BeginCallback = void (*)(QObject *caller, int signalOrMethodIndex, void **argv);
    using EndCallback = void (*)(QObject *caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
Q_DECL_IMPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callbackSet);

namespace {

char handoff;

void signal_begins(QObject *, int, void **) { __tsan_release(&handoff); }
void signal_ends(QObject *, int) { __tsan_release(&handoff); }
bool event_delivered(void **)
{
    __tsan_acquire(&handoff);
    return false; // delivered as usual
}

QSignalSpyCallbackSet callbacks{signal_begins, nullptr, signal_ends, nullptr};

const bool registered = [] {
    qt_register_signal_spy_callbacks(&callbacks);
    return QInternal::registerCallback(QInternal::EventNotifyCallback, event_delivered);
}();

// QtCore's QThread::wait() overload named `symbol`, then an acquire.
template <typename Limit> bool qt_wait(QThread *thread, Limit limit, const char *symbol)
{
    using Wait = bool (*)(QThread *, Limit);
    const auto wait = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, symbol));
    const bool ended = wait(thread, limit);
    __tsan_acquire(&handoff);
    return ended;
}

} // namespace

// Calls from the program to QThread::wait() come here, and go on to QtCore's.
bool QThread::wait(QDeadlineTimer deadline) { return qt_wait(this, deadline, "_ZN7QThread4waitE14QDeadlineTimer"); }
bool QThread::wait(unsigned long time) { return qt_wait(this, time, "_ZN7QThread4waitEm"); }

// Named on the link line of every program of a ThreadSanitizer build, so that
// this file is linked in wherever the core library is.
extern "C" void quorbel_thread_handoff() {}
