/*
 * Maps each enum to a stored ASCII word and to a label for the user, and maps a stored word back
 * to its value. It also converts between UTC milliseconds and the platform's China-time dates, and
 * formats a moment in local time. Each table is indexed by the enum's value, and value_of gives
 * back E(i), so every table must list its values in the enum's order.
 */
#include "journal/journal.h"

#include <QDateTime>

#include <cstdio>
#include <ctime>

namespace journal {

const QString kFileName = QStringLiteral("history.sqlite");

namespace {

// Each value's stored word and label, in the enum's order.
struct Words
{
    const char *key;
    const char *label;
};

// clang-format off
const Words kOrigins[] = {
    {"window",       "开始申请"},
    {"row_menu",     "申请此项"},
    {"command_line", "命令行"},
};
const Words kSteps[] = {
    {"follow_shop", "收藏店铺"},
    {"apply",       "申请"},
};
const Words kOutcomes[] = {
    {"success",       "成功"},
    {"refused",       "已申请过或已达上限"},
    {"session_gone",  "登陆失效"},
    {"platform_stop", "平台要求验证或暂停"},
    {"other",         "未完成"},
    {"unreadable",    "回应无法识别"},
    {"server_error",  "服务器出错"},
    {"no_answer",     "没有回应"},
};
const Words kEndings[] = {
    {"done",          "完成"},
    {"day_limit",     "今日上限"},
    {"platform_stop", "平台要求停止"},
    {"session_gone",  "登陆失效"},
    {"interrupted",   "中断"},
};
// clang-format on

template <typename E, size_t N> QString key_of(const Words (&table)[N], E value)
{
    // The enum's value is used directly as the index, so only the declared values of the enum have
    // an entry.
    return QString::fromLatin1(table[size_t(value)].key);
}

template <typename E, size_t N> QString label_of(const Words (&table)[N], E value)
{
    return QString::fromUtf8(table[size_t(value)].label);
}

// This is a linear search over a few entries, and the first match wins. When no word matches,
// *value is left unchanged and false is returned.
template <typename E, size_t N> bool value_of(const Words (&table)[N], const QString &word, E *value)
{
    for (size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(table[i].key)) {
            *value = E(i);
            return true;
        }
    }
    return false;
}

} // namespace

QString key(Origin origin) { return key_of(kOrigins, origin); }
QString key(Step step) { return key_of(kSteps, step); }
QString key(Outcome outcome) { return key_of(kOutcomes, outcome); }
QString key(Ending ending) { return key_of(kEndings, ending); }
QString label(Origin origin) { return label_of(kOrigins, origin); }
QString label(Step step) { return label_of(kSteps, step); }
QString label(Outcome outcome) { return label_of(kOutcomes, outcome); }
QString label(Ending ending) { return label_of(kEndings, ending); }
bool from_key(const QString &word, Origin *origin) { return value_of(kOrigins, word, origin); }
bool from_key(const QString &word, Step *step) { return value_of(kSteps, word, step); }
bool from_key(const QString &word, Outcome *outcome) { return value_of(kOutcomes, word, outcome); }
bool from_key(const QString &word, Ending *ending) { return value_of(kEndings, word, ending); }

QDate china_date(qint64 utcMs)
{
    // Whole days since 1970 in China's time, counted down for moments before it.
    const qint64 shifted = utcMs + kChinaOffsetMs;
    // This is floor division. For example shifted = -1 gives -((1 + 86399999) / 86400000) = -1,
    // which is 31 December 1969; plain division would give 0.
    const qint64 days = shifted >= 0 ? shifted / kDayMs : -((-shifted + kDayMs - 1) / kDayMs);
    return QDate(1970, 1, 1).addDays(days);
}

// For example 1970-01-01 gives 0 minus eight hours, -28,800,000 ms, which is 16:00 UTC on the day
// before.
qint64 china_day_start(const QDate &date) { return QDate(1970, 1, 1).daysTo(date) * kDayMs - kChinaOffsetMs; }

qint64 system_now() { return QDateTime::currentMSecsSinceEpoch(); }

QString local_time_text(qint64 utcMs)
{
    // The C library's conversion: Qt's own takes some microseconds a call,
    // which an export of a hundred thousand calls feels.
    const time_t seconds = time_t(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    struct tm local
    {
    };
    // If the C library cannot convert the moment, Qt's slower conversion is used instead.
    if (!::localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    char text[64]; // room for any int the fields could hold
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

} // namespace journal
