#include "cli/interrupt.h"

#include "cli/command.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signals = 0;

// Only async-signal-safe calls here: no Qt, no allocation.
extern "C" void on_signal(int)
{
    if (g_signals++ > 0)
        _exit(cli::Interrupted); // a second Ctrl+C: the user does not want to wait
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

struct sigaction g_previousInt, g_previousTerm;

} // namespace

namespace cli {

Interrupt::Interrupt()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe a signal ends the program as usual
    g_signals = 0;
    struct sigaction action
    {
    };
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Interrupt::signalled);
}

Interrupt::~Interrupt()
{
    if (!m_notifier)
        return;
    // After a signal the program is ending: a second one still ends it with
    // 130 (the handler does so at once), not as the signal's default would.
    if (!m_requested) {
        ::sigaction(SIGINT, &g_previousInt, nullptr);
        ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    }
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void Interrupt::signalled()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_requested = true;
    if (m_worker)
        m_worker->requestInterruption();
}

void Interrupt::run(QThread &worker)
{
    if (m_requested)
        return; // stopped before this step began
    m_worker = &worker;
    QEventLoop loop;
    // Queued behind everything the worker emitted before it ended.
    connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker.start();
    loop.exec();
    worker.wait();
    m_worker = nullptr;
}

} // namespace cli
