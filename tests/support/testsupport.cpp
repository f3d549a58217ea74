/*
 * Shared helpers for the tests: a scratch working directory, guards that make a file read-only or
 * unreadable and undo it when destroyed, checks on message text, a separate simulator process
 * controlled over HTTPS, and runners for worker threads, message boxes and child processes.
 * Simulator::start must succeed first, since it reads the address and CA file that fault,
 * new_session and requests then use through exchange. run_against_simulator builds the whole test
 * program around one Simulator on its stack and exposes it through the_simulator() until the tests
 * return. Each guard's lifetime bounds its change, because the destructors restore what the
 * constructors altered.
 */
#include "testsupport.h"

#include "catalogue/answers.h"

#include "net/httpclient.h"
#include "platform.h"
#include "qtcompat.h"
#include "qtcompat_browser.h"
#include "session/cookiefile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

// Makes the fresh temporary directory m_dir the process's current directory, so relative paths
// used by the code under test land in it. Nested ScratchDirs must be destroyed in reverse order,
// since each one restores the directory that was current when it was made. With withIcons, every
// SVG in QUORBEL_ICONS is copied into a folder named resouses.
ScratchDir::ScratchDir(bool withIcons) : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
    if (withIcons) {
        QDir().mkpath(QStringLiteral("resouses"));
        const QDir icons(QStringLiteral(QUORBEL_ICONS));
        for (const QString &name : icons.entryList({QStringLiteral("*.svg")}, QDir::Files))
            QFile::copy(icons.filePath(name), QStringLiteral("resouses/") + name);
    }
}

ScratchDir::~ScratchDir() { QDir::setCurrent(m_previous); }

bool ScratchDir::exists(const QString &name) const { return QFile::exists(file(name)); }

// A missing file and an empty file both give an empty array.
QByteArray ScratchDir::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file that cannot be opened is skipped without any report.
void ScratchDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

namespace {

QString os_error(const char *what)
{
    // errno is read when this is called, so it must run right after the failing call, before
    // anything else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Root's own mount namespace for the calling thread, entered once; mounts made
// in it are seen by this thread only and vanish with the process.
bool enter_private_mounts(QString *why)
{
    // Per thread: -1 means not tried, 0 means failed and 1 means entered. A failure is remembered
    // and never retried on that thread.
    static thread_local int entered = -1;
    if (entered < 0) {
        entered = 0;
        if (::unshare(CLONE_NEWNS) != 0)
            *why = os_error("unshare(CLONE_NEWNS)");
        else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            *why = os_error("mount --make-rprivate /");
        else
            entered = 1;
    }
    // After an earlier failure the caller's string is new and empty, so it gets this generic
    // reason instead of the original errno text.
    if (entered == 0 && why->isEmpty())
        *why = QStringLiteral("no private mount namespace");
    return entered == 1;
}

} // namespace

// Root ignores write bits, so only a non-root user gets a chmod. Root instead bind-mounts the path
// onto itself inside the private namespace and remounts that bind read-only.
ReadOnly::ReadOnly(const QString &path) : m_path(path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::geteuid() != 0) {
        struct stat st
        {
        };
        // Clears the write bits for owner, group and others and keeps the rest; for example 0644
        // becomes 0444.
        if (::stat(p.constData(), &st) != 0 || ::chmod(p.constData(), st.st_mode & ~mode_t(0222)) != 0) {
            m_why = os_error("chmod");
            return;
        }
        m_ok = true;
        return;
    }
    if (!enter_private_mounts(&m_why))
        return;
    if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_why = os_error("mount --bind");
        return;
    }
    // Set before the remount, so that a failed remount still gets its bind detached in the
    // destructor.
    m_mounted = true;
    if (::mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m_why = os_error("mount -o remount,ro,bind");
        return;
    }
    m_ok = true;
}

ReadOnly::~ReadOnly()
{
    const QByteArray p = QFile::encodeName(m_path);
    if (m_mounted) {
        ::umount2(p.constData(), MNT_DETACH);
    } else if (m_ok) {
        struct stat st
        {
        };
        if (::stat(p.constData(), &st) == 0)
            ::chmod(p.constData(), st.st_mode | S_IWUSR);
    }
}

namespace {

// The capabilities that let root read and write whatever a file's mode says.
#ifdef Q_OS_LINUX
constexpr unsigned kDacCaps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Capabilities belong to each thread separately, and header pid 0 selects the calling thread. Both
// bits sit below 32, so only data[0] changes. Turning them on restores only those still present in
// the permitted set.
bool set_dac_caps(bool on, QString *why)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: the calling thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        *why = os_error("capget");
        return false;
    }
    if (on)
        data[0].effective |= kDacCaps & data[0].permitted;
    else
        data[0].effective &= ~kDacCaps;
    if (::syscall(SYS_capset, &header, data) != 0) {
        *why = os_error("capset");
        return false;
    }
    return true;
}
#endif

} // namespace

Unreadable::Unreadable(const QString &path) : m_path(path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(p.constData(), &st) != 0) {
        m_why = os_error("stat");
        return;
    }
    // Keeps the permission bits, including setuid, setgid and sticky, so that the destructor can
    // restore them.
    m_oldMode = st.st_mode & 07777;
    if (::chmod(p.constData(), 0) != 0) {
        m_why = os_error("chmod");
        return;
    }
    if (::geteuid() == 0) {
#ifdef Q_OS_LINUX
        // Root would read a mode-0 file anyway unless these capabilities are dropped.
        if (!set_dac_caps(false, &m_why))
            return;
        m_capsDropped = true;
#else
        // The file is left at mode 0 and m_ok stays false; the destructor still puts the saved
        // mode back.
        m_why = QStringLiteral("root reads every file here");
        return;
#endif
    }
    // Checked, not assumed: the file must refuse to open now.
    const int fd = ::open(p.constData(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        m_why = QStringLiteral("the file still opens for reading");
        return;
    }
    m_ok = true;
}

// Undoes only what the constructor reached: capabilities are raised again only if they were
// dropped, while the chmod back to the saved mode always runs.
Unreadable::~Unreadable()
{
#ifdef Q_OS_LINUX
    QString ignored;
    if (m_capsDropped)
        set_dac_caps(true, &ignored);
#endif
    ::chmod(QFile::encodeName(m_path).constData(), mode_t(m_oldMode));
}

QString with_verify_placeholder(QString text)
{
    static const QRegularExpression address(QStringLiteral(
        R"(https://127\.0\.0\.1:\d+/_____tmd_____/punish\?x5secdata=[0-9a-f]+&x5step=2&action=captcha)"));
    return text.replace(address, QStringLiteral("<verify>"));
}

// Gives every run of three or more ASCII letters left after the allowed terms are removed, joined
// by spaces; an empty result means no other English word. "cookies" is removed before "cookie" so
// that no stray "s" survives. For example, "Open cookies failed" gives "Open failed".
QString english_words(const QString &message)
{
    QString text = message;
    for (const char *allowed :
         {"config.ini", "cookie.txt", "cookies", "cookie", "UTF-8", "MiB", "JSON", "HTTP", "_tb_token_", "_m_h5_tk"})
        text.remove(QLatin1String(allowed), Qt::CaseSensitive);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList found;
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    return found.join(QLatin1Char(' '));
}

// An empty pattern is refused because the block loop would never end. The block is a whole number
// of patterns of at least 1 MiB, so the pattern runs on unbroken across blocks. For a 2621440-byte
// file with a 3-byte pattern, the block is 1048578 bytes, and the writes are 1048578, 1048578 and
// 524284 bytes. A size of zero or less leaves an empty file and returns true.
bool write_large_file(const QString &path, qint64 size, const QByteArray &pattern)
{
    QFile f(path);
    if (pattern.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += pattern;
    qint64 left = size;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

Simulator::Simulator() = default;

Simulator::~Simulator()
{
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    // Polls with signal 0, which only checks whether the process exists, for at most 100 × 50 ms =
    // 5 s.
    for (int i = 0; i < 100 && ::kill(pid_t(m_pid), 0) == 0; ++i)
        QThread::msleep(50);
}

bool Simulator::start(QString *error)
{
    // Started on its own, so that a test can start it before the application
    // object exists (the embedded browser must learn its key by then). It
    // stops by itself when this process ends, even after a crash.
    const QString infoFile = m_infoDir.filePath(QStringLiteral("sim.json"));
    qint64 pid = 0;
    // Port 0 lets the simulator pick a free port, which it reports through the info file.
    if (!QProcess::startDetached(QStringLiteral(QUORBEL_PYTHON),
                                 {QStringLiteral(QUORBEL_SIMULATOR), QStringLiteral("--port"), QStringLiteral("0"),
                                  QStringLiteral("--info-file"), infoFile, QStringLiteral("--watch-pid"),
                                  QString::number(QCoreApplication::applicationPid())},
                                 QString(), &pid)) {
        if (error)
            *error = QStringLiteral("simulator did not start");
        return false;
    }
    m_pid = pid;
    QElapsedTimer waited;
    waited.start();
    QJsonObject info;
    // Polls every 20 ms for up to 20 s, and takes the first successful open as the answer.
    while (waited.elapsed() < 20000) {
        QFile f(infoFile);
        if (f.open(QIODevice::ReadOnly)) {
            info = QJsonDocument::fromJson(f.readAll()).object();
            break;
        }
        QThread::msleep(20);
    }
    m_base = info.value(QStringLiteral("base")).toString();
    m_ca = info.value(QStringLiteral("ca")).toString();
    m_spki = info.value(QStringLiteral("spki")).toString();
    m_proxy = info.value(QStringLiteral("proxy")).toString();
    m_domain = info.value(QStringLiteral("domain")).toString();
    m_untrusted = info.value(QStringLiteral("untrusted")).toString();
    // The destructor signals the pid the simulator reports, not the one from startDetached;
    // without a "pid" entry this is 0 and the destructor does nothing.
    m_pid = info.value(QStringLiteral("pid")).toVariant().toLongLong();
    if (m_base.isEmpty() || m_ca.isEmpty()) {
        if (error)
            *error = QStringLiteral("simulator gave no address within 20 s");
        return false;
    }
    return true;
}

bool Simulator::become_platform(QString *error) const
{
    if (!platform::use_other_platform(m_base, m_ca, error))
        return false;
    platform::use_other_cookie_domain(m_domain);
    return true;
}

// Runs a request synchronously in a nested event loop that is capped at 20 s. The body is read
// before the checks, so it is returned even when fail_test has recorded a failure.
QByteArray Simulator::exchange(const QByteArray &method, const QString &path, const QByteArray &body)
{
    // The control calls trust the simulator's CA themselves, whether or not the
    // program under test has been pointed at it.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(m_ca);
    QNetworkRequest request{QUrl(url(path))};
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // A reply that has already finished emitted finished before the connect, so running the loop
    // would only wait out the full 20 s.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->readAll();
    // A test that asserts a request never happened must not pass on a log it could not read.
    if (!reply->isFinished())
        fail_test(QStringLiteral("simulator control %1: no answer within 20 s").arg(path));
    else if (reply->error() != QNetworkReply::NoError)
        fail_test(QStringLiteral("simulator control %1 failed: %2").arg(path, reply->errorString()));
    // Deleted while its manager still exists, which happens at the end of this scope.
    delete reply;
    return answer;
}

QJsonObject Simulator::control(const QString &path, const QJsonObject &body)
{
    return QJsonDocument::fromJson(exchange("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact))).object();
}

QJsonObject Simulator::control_raw(const QString &path, const QByteArray &json)
{
    return QJsonDocument::fromJson(exchange("POST", path, json)).object();
}

// path and kind overwrite keys of the same name in extra. For example, fault("/slow", "delay",
// {{"seconds", 60}}) posts {"kind":"delay","path":"/slow","seconds":60}.
void Simulator::fault(const QString &path, const QString &kind, QJsonObject extra)
{
    extra.insert(QStringLiteral("path"), path);
    extra.insert(QStringLiteral("kind"), kind);
    control(QStringLiteral("/__sim/fault"), extra);
}

CookieMap Simulator::new_session(const QString &user)
{
    const QJsonObject answer = control(QStringLiteral("/__sim/session"), {{QStringLiteral("user"), user}});
    CookieMap cookies;
    // Expects "cookies" to be an array of [name, value] pairs; if it is missing, the map comes
    // back empty.
    for (const QJsonValue &pair : answer.value(QStringLiteral("cookies")).toArray())
        cookies.insert(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
    return cookies;
}

QJsonArray Simulator::requests()
{
    return QJsonDocument::fromJson(exchange("GET", QStringLiteral("/__sim/log"), {}))
        .object()
        .value(QStringLiteral("requests"))
        .toArray();
}

void write_cookie_file(const CookieMap &cookies)
{
    QVector<CookieRecord> records;
    for (const CookieMap::Entry &e : cookies)
        records.append({e.first, e.second});
    // Writes to cookiefile::kFileName as given, so its place depends on the current directory,
    // which a ScratchDir sets.
    const Done written = cookiefile::write(cookiefile::kFileName, records);
    if (!written.ok())
        fail_test(QStringLiteral("cookie.txt not written: ") + written.failure().with_advice(QString()));
}

QString write_simulator_info(const QString &folder)
{
    // Must be called only while run_against_simulator is running the tests, because only then does
    // the_simulator refer to a live Simulator.
    Simulator &sim = the_simulator();
    const QString path = QDir(folder).filePath(QStringLiteral("simulator.json"));
    QFile info(path);
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("base"), sim.base()},
                                                      {QStringLiteral("ca"), sim.caFile()},
                                                      {QStringLiteral("spki"), sim.spki()},
                                                      {QStringLiteral("domain"), sim.domain()}})
                                .toJson();
    if (!info.open(QIODevice::WriteOnly) || info.write(text) != text.size() || !info.flush())
        fail_test(QStringLiteral("simulator information not written: ") + info.errorString());
    return path;
}

QByteArray offer_record(const QByteArray &id, const QByteArray &title, const QByteArray &price, int units,
                        int applicants, const QByteArray &more)
{
    // Builds the JSON by concatenating bytes: title is inserted without escaping, and a non-empty
    // more must begin with a comma. For example, offer_record("7", "A", "9.9", 3, 5, ",\"x\":1")
    // adds "x":1 after "pic".
    return "{\"id\":" + id + ",\"title\":\"" + title + "\",\"price\":" + price +
           ",\"totalNum\":" + QByteArray::number(units) + ",\"requestNum\":" + QByteArray::number(applicants) +
           ",\"startTime\":1700000099999,\"endTime\":1700600000000,\"pic\":\"//127.0.0.1:1/pic/1.jpg\"" + more + "}";
}

const QString kFollowPath = QStringLiteral("/h5/mtop.taobao.tbtry.item.detail2/1.0/");
const QString kApplyPath = QStringLiteral("/h5/mtop.tmall.try.uni/1.0/");

int calls_to(const QJsonArray &log, const QString &prefix)
{
    int n = 0;
    for (const QJsonValue &r : log)
        n += r.toObject().value(QStringLiteral("path")).toString().startsWith(prefix);
    return n;
}

QStringList succeeded(const QString &title)
{
    return {QStringLiteral("\n开始收藏店铺任务"), QStringLiteral("    完成\n"),
            QStringLiteral("\n开始申请试用商品： ") + title, QStringLiteral("    申请成功，请等待开奖！")};
}

OfferList offer_rows(const QString &arrayText)
{
    Result<OfferList> rows = catalogue::offers_from_array(arrayText);
    // Records the failure and returns no rows, so the calling test goes on with an empty list.
    if (!rows.ok()) {
        fail_test(QStringLiteral("offer records that make no rows: ") + rows.failure().reason);
        return {};
    }
    return std::move(rows).value();
}

// The 20 ms timer fires only while action runs an event loop, such as a modal dialog's. Only the
// first box is answered: the visible button whose non-empty text equals answer is clicked, and the
// box is rejected if there is none.
BoxSeen answer_box(const QString &answer, const std::function<void()> &action)
{
    BoxSeen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen.shown)
            return;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.hasIcon = box->icon() != QMessageBox::NoIcon;
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
            if (!b->text().isEmpty() && b->isVisible()) {
                seen.buttons << b->text();
                if (b->text() == answer)
                    chosen = b;
            }
        }
        if (chosen)
            chosen->click();
        else
            box->reject();
    });
    poll.start(20);
    action();
    return seen;
}

bool run_to_end(QThread &worker, int ms)
{
    worker.start();
    const bool ended = QTest::qWaitFor([&] { return worker.isFinished(); }, ms);
    // Waits without a limit after the timed wait, so the thread has always ended when this
    // returns; processEvents then delivers its queued signals.
    worker.wait();
    QCoreApplication::processEvents(); // what it emitted last
    if (!ended)
        fail_test(QStringLiteral("the worker did not end within %1 ms").arg(ms));
    return ended;
}

// The failure is reported at this file and line, not the caller's.
void fail_test(const QString &why) { QTest::qFail(qPrintable(why), __FILE__, __LINE__); }

QStringList Ran::outLines() const
{
    // Drops the one empty element that a final newline leaves, so "a\nb\n" gives ["a","b"] and
    // empty output gives no lines.
    QStringList lines = out.split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

Ran finish(QProcess &process, int ms)
{
    const bool ended = process.waitForFinished(ms);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    Ran r;
    // -1 covers both a process killed at the time limit and a crash; otherwise it is the exit
    // code.
    r.code = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    if (r.code == -1)
        qWarning("%s %s: %s\n%s", ended ? "crashed" : "still running at the time limit",
                 qPrintable(process.program() + u' ' + process.arguments().join(u' ')), qPrintable(r.err),
                 qPrintable(r.out));
    return r;
}

QString exit_mismatch(const Ran &ran, int expected)
{
    return QStringLiteral("exit code %1, expected %2; standard error: %3").arg(ran.code).arg(expected).arg(ran.err);
}

namespace {
// Points at the Simulator on run_against_simulator's stack and is valid only while its tests run.
Simulator *g_shared = nullptr;
}

Simulator &the_simulator() { return *g_shared; }

int run_against_simulator(int argc, char *argv[], bool browser, const std::function<int(int, char **)> &tests)
{
    net::keep_tls_state_until_exit(); // before the simulator's certificate is read
    Simulator sim;
    QString error;
    if (!sim.start(&error)) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    g_shared = &sim;
    if (browser) {
        // Appended to any flags already set, so that the embedded browser accepts the simulator's
        // certificate by its SPKI; it must be set before QApplication is made.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                                  " --ignore-certificate-errors-spki-list=" + sim.spki().toLatin1());
    }
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    // Lives until the tests return, so the browser profile's storage stays in place throughout.
    QTemporaryDir profile;
    if (browser) { // no cookies from earlier runs
        qtcompat::browser_profile()->setPersistentStoragePath(profile.path());
        qtcompat::browser_profile()->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    // Done after the application object exists, and just before the tests; sim stops when this
    // function returns.
    if (!sim.become_platform(&error)) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    return tests(argc, argv);
}
