#include "cli/historycommand.h"

#include "cli/offerformat.h"
#include "cli/output.h"
#include "journal/history.h"
#include "textdisplay.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QHash>

#include <nlohmann/json.hpp>

namespace cli {

namespace {

using Json = nlohmann::ordered_json; // the fields in the order they are documented

std::string utf8(const QString &text) { return text.toStdString(); }

// One call as a JSON object on one line.
QString json_line(const journal::CallRow &row)
{
    const journal::Call &c = row.call;
    Json o;
    o["time"] = utf8(QDateTime::fromMSecsSinceEpoch(c.sentMs, Qt::UTC).toString(Qt::ISODateWithMs));
    o["local_time"] = utf8(journal::local_time_text(c.sentMs));
    o["run"] = row.run;
    o["origin"] = utf8(journal::key(row.origin));
    o["run_ending"] = row.ending ? Json(utf8(journal::key(*row.ending))) : Json();
    o["offer_id"] = utf8(c.offerId);
    o["title"] = utf8(c.title);
    o["step"] = utf8(journal::key(c.step));
    o["outcome"] = utf8(journal::key(c.outcome));
    o["code"] = utf8(c.code);
    o["words"] = utf8(c.words);
    o["http_status"] = c.httpStatus;
    o["duration_ms"] = c.durationMs;
    return QString::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString padded(const QString &text, int width)
{
    return text + QString(qMax(0, width - display_width(text)), QLatin1Char(' '));
}

// A run's line: when it started, from where, how far it got and how it ended.
QString run_line(const journal::RunRow &run)
{
    return QStringLiteral("%1  %2：%3 个商品，申请了 %4 个，%5")
        .arg(journal::local_time_text(run.startedMs), journal::label(run.origin))
        .arg(run.given)
        .arg(run.tried)
        .arg(run.ending ? QStringLiteral("结束：") + journal::label(*run.ending) : QStringLiteral("进行中"));
}

// A call's line under its run: the time, the step, the outcome, the offer and the platform's words.
QString call_line(const journal::CallRow &row, int outcomeWidth)
{
    const journal::Call &c = row.call;
    QString line = QStringLiteral("  ") +
                   QDateTime::fromMSecsSinceEpoch(c.sentMs).toString(QStringLiteral("HH:mm:ss")) +
                   QStringLiteral("  ") + padded(journal::label(c.step), 8) + QStringLiteral("  ") +
                   padded(journal::label(c.outcome), outcomeWidth) + QStringLiteral("  ") +
                   QStringLiteral("%1（%2）").arg(textdisplay::shown_name(c.title), textdisplay::shown_name(c.offerId));
    if (!c.words.isEmpty())
        line += QStringLiteral("  ") + textdisplay::shown_excerpt(c.words, 200);
    return line;
}

} // namespace

HistoryCommand::HistoryCommand()
    : m_sinceOption(QStringLiteral("since"),
                    QStringLiteral("只列出这一天（含）以后的记录，日期如 2026-12-01（北京时间）。"),
                    QStringLiteral("DATE")),
      m_untilOption(QStringLiteral("until"),
                    QStringLiteral("只列出这一天（含）以前的记录，日期如 2026-12-31（北京时间）。"),
                    QStringLiteral("DATE")),
      m_todayOption(QStringLiteral("today"), QStringLiteral("只列出今天（北京时间，平台的一天）的记录。")),
      m_formatOption(QStringLiteral("format"),
                     QStringLiteral("输出格式：text（按次分组的文字，默认）、json（每行一次调用）、csv（表格软件）。"),
                     QStringLiteral("FORMAT"), QStringLiteral("text"))
{
}

QString HistoryCommand::description() const
{
    return QStringLiteral(
        "列出本文件夹 history.sqlite 中的申请记录：窗口（“开始申请”“申请此项”）和 apply 命令的每次申请，\n"
        "以及其中每一次收藏店铺、申请的结果和平台的回应，按时间先后。日期按北京时间划分，\n"
        "与平台的“今日”相同；时间按本地时间显示。没有 history.sqlite 时什么也不列出。\n\n"
        "json 的字段：time（UTC，ISO 8601），local_time（本地时间），run（第几次申请），origin（来源：\n"
        "window、row_menu、command_line），run_ending（该次申请如何结束：done、day_limit、platform_stop、\n"
        "session_gone、interrupted，进行中为 null），offer_id，title，step（follow_shop 或 apply），\n"
        "outcome（success、refused、session_gone、platform_stop、other、unreadable、server_error、\n"
        "no_answer），code（平台代码），words（平台的回应），http_status（没有回应时为 0），duration_ms。\n"
        "csv 的各列与窗口“申请记录…”导出的相同。");
}

QList<QCommandLineOption> HistoryCommand::options() const
{
    return {m_sinceOption, m_untilOption, m_todayOption, m_formatOption};
}

bool HistoryCommand::read_options(const QCommandLineParser &parser, QString *error)
{
    const QString format = parser.value(m_formatOption);
    if (format == QLatin1String("text")) {
        m_format = Format::Text;
    } else if (format == QLatin1String("json")) {
        m_format = Format::Json;
    } else if (format == QLatin1String("csv")) {
        m_format = Format::Csv;
    } else {
        *error = QStringLiteral("没有输出格式“%1”，可用：text、json、csv").arg(format);
        return false;
    }
    const auto date = [&](const QCommandLineOption &option, QDate *day) {
        if (!parser.isSet(option))
            return true;
        *day = QDate::fromString(parser.value(option), Qt::ISODate);
        if (day->isValid() && parser.value(option).size() == 10)
            return true;
        *error = QStringLiteral("--%1 应为日期，如 2026-12-01，而不是“%2”")
                     .arg(option.names().constFirst(), parser.value(option));
        return false;
    };
    m_since = m_until = QDate();
    if (!date(m_sinceOption, &m_since) || !date(m_untilOption, &m_until))
        return false;
    if (parser.isSet(m_todayOption)) {
        if (parser.isSet(m_sinceOption) || parser.isSet(m_untilOption)) {
            *error = QStringLiteral("--today 不能与 --since 或 --until 同时使用");
            return false;
        }
        m_since = m_until = journal::china_date(journal::system_now());
    }
    if (m_since.isValid() && m_until.isValid() && m_until < m_since) {
        *error = QStringLiteral("--until 的日期早于 --since 的日期");
        return false;
    }
    return true;
}

int HistoryCommand::execute(Context &context)
{
    QStringList notices;
    const Result<journal::History> opened = journal::History::open(QDir::currentPath(), &notices);
    for (const QString &line : notices)
        context.out.failure(line);
    const auto unreadable = [&](const Failure &failure) {
        context.out.failure(QStringLiteral("无法读取申请记录 %1：%2").arg(journal::kFileName, failure.reason));
        return Failed;
    };
    if (!opened)
        return unreadable(opened.failure());
    if (opened->empty()) {
        context.out.progress(QStringLiteral("文件夹“%1”中还没有申请记录（%2）")
                                 .arg(QDir::toNativeSeparators(QDir::currentPath()), journal::kFileName));
        return Ok;
    }
    journal::Filter filter;
    if (m_since.isValid())
        filter.fromMs = journal::china_day_start(m_since);
    if (m_until.isValid())
        filter.toMs = journal::china_day_start(m_until) + journal::kDayMs;

    if (m_format != Format::Text) {
        if (m_format == Format::Csv)
            context.out.raw(journal::csv_header_line());
        // Written as they are read: a field of a CSV line may hold a quoted line break.
        const Result<int> calls = opened->each_call(filter, false, [&](const journal::CallRow &row) {
            if (m_format == Format::Csv)
                context.out.raw(journal::csv_line(row));
            else
                context.out.result(json_line(row));
        });
        if (!calls)
            return unreadable(calls.failure());
        return Ok;
    }

    // Text: each run started in the range, its calls under it.
    const Result<QVector<journal::RunRow>> runs = opened->runs(filter);
    if (!runs)
        return unreadable(runs.failure());
    journal::Filter all;
    if (!runs->isEmpty())
        all.fromMs = runs->constFirst().startedMs;
    const Result<QVector<journal::CallRow>> calls = opened->calls(all, false);
    if (!calls)
        return unreadable(calls.failure());
    QHash<qint64, QVector<const journal::CallRow *>> byRun;
    int outcomeWidth = 0;
    for (const journal::CallRow &row : *calls) {
        byRun[row.run] << &row;
        outcomeWidth = qMax(outcomeWidth, display_width(journal::label(row.call.outcome)));
    }
    for (const journal::RunRow &run : *runs) {
        context.out.result(run_line(run));
        for (const journal::CallRow *row : byRun.value(run.id))
            context.out.result(call_line(*row, outcomeWidth));
    }
    return Ok;
}

} // namespace cli
