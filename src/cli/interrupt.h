#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QThread;

namespace cli {

// Ctrl+C (SIGINT) and SIGTERM: the first asks the running worker to stop: the
// call in flight is aborted (the server may still act on a request it got)
// and no further call is made; a second one ends the program at once. The signal handler only
// writes a byte to a pipe; everything else happens in the event loop.
class Interrupt : public QObject
{
    Q_OBJECT

public:
    Interrupt();
    ~Interrupt() override;
    Interrupt(const Interrupt &) = delete;
    Interrupt &operator=(const Interrupt &) = delete;

    bool requested() const { return m_requested; }

    // Starts `worker` and handles events until it has ended and everything it
    // emitted has been delivered. A signal meanwhile asks it to stop; after
    // one, no further worker is started.
    void run(QThread &worker);

private:
    void signalled();

    QSocketNotifier *m_notifier = nullptr;
    QPointer<QThread> m_worker;
    bool m_requested = false;
};

} // namespace cli
