#include "localfile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>

// The program's files live on Unix systems (the cookie file's owner-only
// mode, the signals of the command line, the keyring): one way of reading
// and writing them, the system's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace localfile {

namespace {

QString folder_in_place() { return QStringLiteral("它是一个文件夹，不是文件"); }
QString not_ordinary() { return QStringLiteral("它不是普通文件"); }

constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kWriteBits =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Why writing `path` failed, for a failure whose system error was `error`
// (0 when unknown). The usual causes are looked at first: what the system
// reports last is often only a consequence of them.
QString write_failure(const QString &path, int error)
{
    const QFileInfo info(path);
    if (info.isDir())
        return folder_in_place();
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("所在文件夹不存在");
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        const int e = errno;
        if (e == EROFS)
            return QStringLiteral("所在文件夹位于只读的磁盘上");
        if (e == EACCES || e == EPERM)
            return QStringLiteral("没有写入所在文件夹的权限");
        return error_text(e);
    }
    return error ? error_text(error) : QStringLiteral("原因不明");
}

// Why an existing file may not be replaced, or empty.
QString replace_refusal(const QFileInfo &info)
{
    if (info.isDir())
        return folder_in_place();
    if (!info.isFile())
        return not_ordinary();
    // The file's own mode decides, for root too, who may write whatever the
    // mode says: a file made read-only is kept.
    if (!(info.permissions() & kWriteBits))
        return QStringLiteral("文件是只读的");
    if (::access(QFile::encodeName(info.filePath()).constData(), W_OK) != 0) {
        const int e = errno;
        if (e == EROFS)
            return QStringLiteral("文件位于只读的磁盘上");
        if (e == EACCES || e == EPERM)
            return QStringLiteral("没有写入该文件的权限");
        return error_text(e);
    }
    return QString();
}

} // namespace

Read read_whole(const QString &path, qint64 limit)
{
    Read r;
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) != 0) {
        const int e = errno;
        if (e != ENOENT) {
            r.status = Read::Status::Unreadable;
            r.reason = error_text(e);
        }
        return r;
    }
    const auto judge = [&](const struct stat &s) {
        if (S_ISDIR(s.st_mode)) {
            r.status = Read::Status::NotAFile;
            r.reason = folder_in_place();
        } else if (!S_ISREG(s.st_mode)) {
            r.status = Read::Status::NotAFile;
            r.reason = not_ordinary();
        } else if (s.st_size > limit) {
            r.status = Read::Status::TooLarge;
        } else {
            r.status = Read::Status::Ok;
        }
        r.size = S_ISREG(s.st_mode) ? qint64(s.st_size) : 0;
        return r.status == Read::Status::Ok;
    };
    if (!judge(st))
        return r;
    // Non-blocking, so that a pipe put in the file's place meanwhile cannot hold the reader.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        r.status = Read::Status::Unreadable;
        r.reason = error_text(errno);
        return r;
    }
    if (::fstat(fd, &st) != 0 || !judge(st)) {
        if (r.status == Read::Status::Ok) {
            r.status = Read::Status::Unreadable;
            r.reason = error_text(errno);
        }
        ::close(fd);
        return r;
    }
    // One byte past the limit tells a file that grew meanwhile.
    QByteArray bytes(int(qMin<qint64>(r.size, limit) + 1), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.status = Read::Status::Unreadable;
            r.reason = error_text(errno);
            ::close(fd);
            return r;
        }
        if (n == 0)
            break;
        got += n;
        if (got == bytes.size() && got <= limit)
            bytes.resize(int(qMin<qint64>(limit + 1, bytes.size() * 2)));
    }
    ::close(fd);
    if (got > limit) {
        r.status = Read::Status::TooLarge;
        r.size = qMax(r.size, got);
        return r;
    }
    bytes.resize(int(got));
    r.bytes = bytes;
    r.size = got;
    return r;
}

bool replace_whole(const QString &path, const QByteArray &bytes, Access access, QString *reason)
{
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QFileInfo before(path);
    const bool existed = before.exists();
    if (existed) {
        const QString refusal = replace_refusal(before);
        if (!refusal.isEmpty())
            return fail(refusal);
    }
    QSaveFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly))
        return fail(write_failure(path, errno));
    // The mode is set on the new file before any data goes in. A replaced file
    // keeps its own mode bits (Qt would add the permissions the writing
    // process has, so root would turn 0444 into 0644).
    const QFileDevice::Permissions mode =
        access == Access::OwnerOnly ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    : (existed ? before.permissions() & kModeBits : QFileDevice::Permissions());
    errno = 0;
    if (mode && !f.setPermissions(mode)) {
        const int e = errno;
        f.cancelWriting();
        return fail(write_failure(path, e));
    }
    // Qt 5.15 reports a write the disk cut short as a short count with no
    // error, and commit() ignores a failure of the final flush of its buffer
    // and would rename the cut-off file over the old one; both are caught here.
    errno = 0;
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const int e = errno;
        f.cancelWriting();
        return fail(e && e != ENOSPC && e != EFBIG ? error_text(e)
                                                   : QStringLiteral("数据未能完整写入（磁盘可能已满）"));
    }
    errno = 0;
    if (!f.commit())
        return fail(write_failure(path, errno));
    return true;
}

QString size_text(qint64 bytes)
{
    // Digits grouped by thousands, whatever the user's locale.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(bytes) + QStringLiteral(" 字节");
}

QString error_text(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EACCES:
        return QStringLiteral("没有访问权限");
    case EPERM:
        return QStringLiteral("操作不被允许");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOSPC:
        return QStringLiteral("磁盘已满");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
#endif
    case EFBIG:
        return QStringLiteral("文件超出系统允许的大小");
    case EISDIR:
        return folder_in_place();
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("路径过长");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("符号链接层数过多");
#endif
    case EXDEV:
        return QStringLiteral("不能跨磁盘替换文件");
    default:
        return QStringLiteral("系统错误（代码 %1）").arg(error);
    }
}

} // namespace localfile
