#pragma once

#include "catalogue/offerrow.h"
#include "net/cookiemap.h"
#include "result.h"
#include "window/startup.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QProcess;

class QThread;

// Fails the test when a Result is a failure, and shows the failure's words.
#define QUORBEL_VERIFY_OK(result)                                                                                     \
    do {                                                                                                             \
        const auto &result_ = (result);                                                                              \
        QVERIFY2(result_.ok(), qPrintable(QStringLiteral("failed: ") + result_.failure().with_advice(QString())));   \
    } while (false)

// A failure's words as the user reads them (reason and advice), or empty when
// the Result holds a value: for comparing with the expected message.
template <typename T, typename E>
QString failure_text(const Result<T, E> &result)
{
    return result.ok() ? QString() : result.failure().with_advice(QString());
}

// The margin a test allows over a time limit of the program. A sanitizer build
// checks every memory access and runs several times slower, so there the
// margin is stretched; the ordinary build holds the program to the real one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif
constexpr qint64 timing_margin(qint64 ms) { return ms * kSanitizerSlowdown; }

// A fresh working folder for one test: the program keeps config.ini and
// cookie.txt in its working directory and finds its icons in ./resouses.
class ScratchDir
{
public:
    explicit ScratchDir(bool withIcons = true);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool exists(const QString &name) const;
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Makes a file or folder read-only for this test while it lives, for root too:
// an ordinary user loses the write permission; root, who may write whatever the
// permissions say, gets a read-only bind mount of it in a private mount
// namespace of the calling thread. `ok()` is false, with the reason in
// `why()`, where neither is possible.
class ReadOnly
{
public:
    explicit ReadOnly(const QString &path);
    ~ReadOnly();
    ReadOnly(const ReadOnly &) = delete;
    ReadOnly &operator=(const ReadOnly &) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; }

private:
    QString m_path;
    bool m_ok = false;
    bool m_mounted = false;
    QString m_why;
};

// Makes a file unreadable for this test while it lives, for root too: its mode
// becomes 0000, and root, whom the mode does not stop, gives up the
// capabilities that override it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) in the
// calling thread, and in the threads it starts meanwhile, so that the file's
// mode holds for it as for its owner. `ok()` is false, with the reason in
// `why()`, where neither is possible.
class Unreadable
{
public:
    explicit Unreadable(const QString &path);
    ~Unreadable();
    Unreadable(const Unreadable &) = delete;
    Unreadable &operator=(const Unreadable &) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; }

private:
    QString m_path;
    bool m_ok = false;
    bool m_capsDropped = false;
    unsigned m_oldMode = 0;
    QString m_why;
};

// The words of a message that are not Chinese: runs of three or more Latin
// letters other than the names the program's messages use (config.ini,
// cookie.txt, UTF-8, MiB, JSON, HTTP and the cookie names). Empty for a
// message in Chinese; Qt's own English error texts show up here.
QString english_words(const QString &message);

// A text with the simulator's verification page addresses (random each time)
// written as "<verify>", so that a message can be compared whole.
QString with_verify_placeholder(QString text);

// Writes a file of `size` bytes, `pattern` repeated, without holding it whole in memory.
bool write_large_file(const QString &path, qint64 size, const QByteArray &pattern);

// The platform simulator (sim/simulator.py), a real HTTPS server on 127.0.0.1,
// started for the lifetime of this object.
class Simulator
{
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    bool start(QString *error = nullptr);
    QString base() const { return m_base; } // "https://127.0.0.1:PORT"
    QString caFile() const { return m_ca; } // its CA certificate, PEM
    QString spki() const { return m_spki; } // base64 SHA-256 of the server key
    // Its CONNECT proxy ("127.0.0.1:PORT"): through it every host name below
    // quorbel.test and other.test, and localhost, reaches the simulator.
    QString proxy() const { return m_proxy; }
    // The domain its host names lie below ("quorbel.test"), as taobao.com is the platform's.
    QString domain() const { return m_domain; }
    // "https://127.0.0.1:PORT": the same platform behind a certificate from a
    // CA that nobody is told to trust; a verifying client refuses it.
    QString untrusted() const { return m_untrusted; }
    QString url(const QString &pathAndQuery) const { return m_base + pathAndQuery; }

    // Points the program at this simulator (base addresses, CA, cookie domain); once per process.
    bool become_platform(QString *error = nullptr) const;

    // Control interface. A control call that fails fails the running test.
    QJsonObject control(const QString &path, const QJsonObject &body = {});
    // The same with a body of JSON text sent as it is: QJsonDocument would
    // write 100.0 as 100 and round ids beyond 2^53.
    QJsonObject control_raw(const QString &path, const QByteArray &json);
    void reset() { control(QStringLiteral("/__sim/reset")); }
    void fault(const QString &path, const QString &kind, QJsonObject extra = {});
    void config(const QJsonObject &values) { control(QStringLiteral("/__sim/config"), values); }
    CookieMap new_session(const QString &user = QStringLiteral("tester"));
    void expire_sessions() { control(QStringLiteral("/__sim/expire")); }
    QJsonArray requests(); // the log since the last reset

private:
    QByteArray exchange(const QByteArray &method, const QString &path, const QByteArray &body);

    QTemporaryDir m_infoDir;
    qint64 m_pid = 0;
    QString m_base, m_ca, m_spki, m_proxy, m_untrusted, m_domain;
};

// Marks the running test failed with `why`: for the helpers below, whose
// callers go on, so that a helper that could not do its part never lets a
// test pass on what did not happen.
void fail_test(const QString &why);

// Writes a cookie.txt holding `cookies` into the working directory; a test
// fails when it cannot.
void write_cookie_file(const CookieMap &cookies);

// Writes the file that tells the command-line demo where the simulator
// listens (its address, CA, key and domain) into `folder`, and returns its
// path; a test fails when it cannot.
QString write_simulator_info(const QString &folder);

// The fixtures of the fetch, application and command-line tests.
//
// An offer record for the simulator's catalogue, as JSON text: start
// 2023-11-14 22:14:59.999 UTC, end 2023-11-21 20:53:20 UTC, a picture on a
// port nobody listens on; `more` is added inside the record (",\"x\":1").
QByteArray offer_record(const QByteArray &id, const QByteArray &title, const QByteArray &price = "99", int units = 2,
                        int applicants = 3, const QByteArray &more = QByteArray());
// The simulator's addresses of the gateway's two calls.
extern const QString kFollowPath;
extern const QString kApplyPath;
// How many requests of the simulator's log went to paths beginning with `prefix`.
int calls_to(const QJsonArray &log, const QString &prefix);
// The log lines of one offer whose two calls both succeed.
QStringList succeeded(const QString &title);

// The offer rows of a JSON array of offer records, as a fetch makes them; a
// test fails when the records do not make rows.
OfferList offer_rows(const QString &arrayText);

// What a modal message box showed.
struct BoxSeen
{
    bool shown = false;
    QString title;
    QString text;
    QStringList buttons; // texts, in the box's order
    bool hasIcon = false;
};

// Runs `action`, which is to open one modal message box, and answers that box
// by clicking its button labelled `answer`. Returns what the box showed.
BoxSeen answer_box(const QString &answer, const std::function<void()> &action);

// Starts a worker thread and waits, handling events, until it has ended and
// everything it emitted has been delivered. False, and the test failed, when
// it ran past `ms`.
bool run_to_end(QThread &worker, int ms = 60000);

// What a program started as a separate process gave when it ended.
struct Ran
{
    int code = -1; // its exit code; -1 when it crashed or ran past the time limit and was killed
    QString out;   // standard output
    QString err;   // standard error
    QStringList outLines() const;
};

// Waits up to `ms` for a started process to end (killing it after that) and
// takes its exit code and output. A crash or a hang is shown as a warning with
// what the program wrote, which is where it says why.
Ran finish(QProcess &process, int ms);

// The exit code a finished program gave against the one expected, with what
// it wrote on standard error, for a failure message.
QString exit_mismatch(const Ran &ran, int expected);

// Fails the test when a finished program's exit code is not `expected`, and
// says why the program thought it ended so.
#define QUORBEL_COMPARE_EXIT(ran, expected)                                                                          \
    do {                                                                                                             \
        const Ran &ran_ = (ran);                                                                                     \
        QVERIFY2(ran_.code == (expected), qPrintable(exit_mismatch(ran_, (expected))));                             \
    } while (false)

// The simulator of a test program that runs against one simulator for all its
// cases (QUORBEL_SIMULATOR_TEST_MAIN).
Simulator &the_simulator();

// Starts the simulator before the application exists (the embedded browser,
// when `browser`, must learn its key by then, and starts with an empty
// profile), prepares the application as the program does, points the program
// at the simulator and runs `tests`.
int run_against_simulator(int argc, char *argv[], bool browser, const std::function<int(int, char **)> &tests);

#define QUORBEL_SIMULATOR_TEST_MAIN(TestObject, browser)                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        return run_against_simulator(argc, argv, browser, [](int count, char **args) {                                 \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            return QTest::qExec(&tc, count, args);                                                                     \
        });                                                                                                            \
    }

// main() of a widget test: the application is prepared as the program prepares
// it (high-DPI scaling, shared contexts for the embedded browser, the
// application font, Qt's own texts in Chinese), so the windows under test look
// and read as they do for the user.
#define QUORBEL_GUI_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        startup::before_application();                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        startup::after_application();                                                                                  \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
