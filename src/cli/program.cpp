/*
 * Reads the command line in two passes and runs one command. The first parser takes the common
 * options up to the first positional argument, which names the command. A second parser reads the
 * rest with the common options plus that command's own options. Help, version and usage errors end
 * the run here; usage errors go to standard error as one line with exit status Usage. After that,
 * --save-answers is started, the -C folder is entered and `prepare` runs, in that order. Only then
 * does the command execute, with an Output and an Interrupt.
 */
#include "cli/program.h"

#include "cli/applycommand.h"
#include "cli/categoriescommand.h"
#include "cli/checkcommand.h"
#include "cli/command.h"
#include "cli/fetchcommand.h"
#include "cli/historycommand.h"
#include "cli/importcommand.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/schedulecommand.h"
#include "net/httpclient.h"
#include "net/keptanswers.h"
#include "qtcompat.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// The options every command takes, before or after its name.
struct CommonOptions
{
    // Its value is made the current directory before `prepare` and the command run, so every
    // relative file name a command opens is resolved in that folder.
    QCommandLineOption dir{
        {QStringLiteral("C"), QStringLiteral("dir")},
        QStringLiteral("在该文件夹中工作：读取其中的 config.ini 和 cookie.txt（默认为当前文件夹）。"),
        QStringLiteral("DIR")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("在标准错误输出进度（标准错误是终端时总是输出）。")};
    QCommandLineOption saveAnswers{
        QStringLiteral("save-answers"),
        QStringLiteral(
            "把本次运行中平台的每一个回应保存到文件夹 DIR（cookie 的值、签名和令牌已去掉），供报告问题时附上。"),
        QStringLiteral("DIR")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示帮助。")};
    // Accepted only before the command's name, because forCommands() leaves it out; after the name
    // it is an unknown option.
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("显示版本。")};

    // The same option objects are added to both parsers, so isSet() on either parser recognises
    // them by the same names.
    QList<QCommandLineOption> forCommands() const { return {dir, verbose, saveAnswers, help}; }
};

// One exit status with its help text; a line feed inside `meaning` continues the text on an
// indented line.
struct ExitText
{
    Exit code;
    const char *meaning;
};

// clang-format off
const ExitText kExitTexts[] = {
    {Ok,          "成功"},
    {LoggedOut,   "未登陆：没有 cookie.txt，或账号已失效（平台的回应这样说，或失败后检测账号状态得知）"},
    {Failed,      "失败：无法连接、超时、服务器出错、回应无法识别、平台要求验证或暂停、文件无法读取等，\n"
                  "原因写在标准错误"},
    {Usage,       "命令行用法有误"},
    {Interrupted, "被 Ctrl+C（SIGINT）或 SIGTERM 中断：不再等待正在进行的请求（平台可能已收到它，\n"
                  "是申请时会指明哪一项），不再发出新的请求，未更改任何文件"},
};
// clang-format on

QString exit_codes_help()
{
    QString text = QStringLiteral("退出码：\n");
    for (const ExitText &e : kExitTexts) {
        // Each continuation line is indented by seven spaces, the two-space margin plus the
        // five-wide code column, so it lines up under the first line's text.
        const QString meaning = QString::fromUtf8(e.meaning).replace(u'\n', QStringLiteral("\n       "));
        text += QStringLiteral("  ") + QString::number(int(e.code)).leftJustified(5) + meaning + u'\n';
    }
    return text;
}

// The last path component of argv[0]: "/usr/local/bin/tool" gives "tool".
QString program_name() { return QFileInfo(QCoreApplication::arguments().value(0)).fileName(); }

// Builds a two-column list: names and value placeholder on the left, padded to the widest entry
// plus two spaces, then the description.
QString option_lines(const QList<QCommandLineOption> &options)
{
    QStringList left;
    for (const QCommandLineOption &o : options) {
        QStringList names;
        for (const QString &n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString text = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            text += QStringLiteral(" <%1>").arg(o.valueName());
        left << text;
    }
    int width = 0;
    for (const QString &l : left)
        width = qMax(width, l.size());
    QString out;
    for (int i = 0; i < options.size(); ++i)
        out += QStringLiteral("  ") + left.at(i).leftJustified(width + 2) + options.at(i).description() + u'\n';
    return out;
}

// Qt's parser explains in English; the user reads Chinese. Unknown options
// it names; a missing or an unexpected value is found here in `args` (as
// parsed with `options`), option by option as the parser reads them.
QString usage_error(const QCommandLineParser &parser, const QStringList &args, const QList<QCommandLineOption> &options,
                    bool stopAtFirstPositional)
{
    // Qt already knows the unknown options; the first one is reported, with one dash for a single
    // letter and two dashes otherwise.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QStringLiteral("未知的选项“%1%2”")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    const auto option_named = [&options](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &o : options) {
            if (o.names().contains(name))
                return &o;
        }
        return nullptr;
    };
    // Index 0 is the program name, which the parser also skips.
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Everything after "--" is positional, so no more options are checked.
        if (arg == QLatin1String("--"))
            break;
        // A lone "-" or a word without a dash is positional. For the first parser, the first
        // positional is the command's name, and later arguments belong to the second parser.
        if (!arg.startsWith(u'-') || arg.size() == 1) {
            if (stopAtFirstPositional)
                break;
            continue;
        }
        const bool isLong = arg.startsWith(QLatin1String("--"));
        // A short option is only the letter after the dash, so "-Cwork" looks up "C". Only long
        // options take "=value".
        QString name = isLong ? arg.mid(2) : arg.mid(1, 1);
        const int eq = isLong ? name.indexOf(u'=') : -1;
        if (eq >= 0)
            name = name.left(eq);
        const QCommandLineOption *option = option_named(name);
        if (!option)
            continue;
        const QString shown = (isLong ? QStringLiteral("--") : QStringLiteral("-")) + name;
        const bool takesValue = !option->valueName().isEmpty();
        if (!takesValue && eq >= 0)
            return QStringLiteral("选项“%1”不接受值").arg(shown);
        // "--dir" without "=" and a bare "-C" take the next argument as their value; "-Cwork"
        // already carries its own.
        if (takesValue && eq < 0 && (isLong || arg.size() == 2)) {
            if (i + 1 >= args.size())
                return QStringLiteral("选项“%1”缺少值").arg(shown);
            // The value is skipped, so a value that starts with a dash is not checked as an
            // option.
            ++i; // its value
        }
    }
    // When none of the cases above applies, Qt's own text is used.
    return QStringLiteral("命令行有误：%1").arg(parser.errorText());
}

// Owns every command. Their order here is both the order of lookup and the order shown in the
// help.
class Program
{
public:
    // The Program owns each command through a unique_ptr in m_commands, which deletes it.
    Program()
    {
        m_commands.emplace_back(new CheckCommand);
        m_commands.emplace_back(new CategoriesCommand);
        m_commands.emplace_back(new FetchCommand);
        m_commands.emplace_back(new ApplyCommand);
        m_commands.emplace_back(new ImportCommand);
        m_commands.emplace_back(new ScheduleCommand);
        m_commands.emplace_back(new HistoryCommand);
    }

    int run(const QStringList &args, const std::function<bool(bool, QString *)> &prepare);

private:
    // Linear search by exact name; nullptr when none matches.
    Command *find(const QString &name) const
    {
        for (const auto &c : m_commands) {
            if (c->name() == name)
                return c.get();
        }
        return nullptr;
    }
    QString program_help() const;
    QString command_help(const Command &command) const;
    // A temporary Output with progress off, used only to print the one-line failure; the return
    // value becomes the exit status.
    int usage(const QString &line) const
    {
        Output(false).failure(line + QStringLiteral("（用法见 %1 --help）").arg(program_name()));
        return Usage;
    }

    std::vector<std::unique_ptr<Command>> m_commands;
    CommonOptions m_common;
};

QString Program::program_help() const
{
    // The two-argument arg() fills every %1 and %2; the following arg() fills %3.
    QString text =
        QStringLiteral("用法：%1 [-C DIR] [--verbose] [--save-answers DIR] 命令 [选项]\n"
                       "      %1 命令 --help\n"
                       "      %1 --version\n\n"
                       "淘宝试用助手 Quorbel 的命令行程序：与窗口用同一个文件夹里的 config.ini 和 cookie.txt，\n"
                       "规则、时限和消息也与窗口相同，不需要桌面。它只读取这两个文件，从不写入；\n"
                       "唯一的例外是 import：它从浏览器导入登陆状态，写入 cookie.txt。\n"
                       "apply 把每次申请记入同一文件夹的申请记录 history.sqlite（与窗口共用），history 列出它。\n"
                       "平台的回应无法识别时，回应（去掉 cookie 的值、签名和令牌）保存在同一文件夹的 %2/ 中，\n"
                       "最多保留最新的 %3 个，报告问题时可以附上。\n"
                       "结果写到标准输出；进度和失败写到标准错误。\n\n"
                       "命令：\n")
            .arg(program_name(), keptanswers::kFolder)
            .arg(keptanswers::kMaxKept);
    // Command names are padded to the longest name plus two spaces, so every summary starts in the
    // same column.
    int width = 0;
    for (const auto &c : m_commands)
        width = qMax(width, c->name().size());
    for (const auto &c : m_commands)
        text += QStringLiteral("  ") + c->name().leftJustified(width + 2) + c->summary() + u'\n';
    // Lists --version too, which per-command help leaves out because only the first parser accepts
    // it.
    text += QStringLiteral("\n通用选项：\n") +
            option_lines({m_common.dir, m_common.verbose, m_common.saveAnswers, m_common.help, m_common.version});
    text += u'\n' + exit_codes_help();
    return text;
}

QString Program::command_help(const Command &command) const
{
    QString text =
        QStringLiteral("用法：%1 [-C DIR] [--verbose] [--save-answers DIR] %2%3\n\n")
            .arg(program_name(), command.name(), command.options().isEmpty() ? QString() : QStringLiteral(" [选项]"));
    text += command.description() + u'\n';
    if (!command.options().isEmpty())
        text += QStringLiteral("\n选项：\n") + option_lines(command.options());
    text += QStringLiteral("\n通用选项：\n") + option_lines(m_common.forCommands());
    text += u'\n' + exit_codes_help();
    return text;
}

int Program::run(const QStringList &args, const std::function<bool(bool, QString *)> &prepare)
{
    // The program's own options, up to the command's name.
    QCommandLineParser top;
    // "-vh" counts as "-v -h".
    top.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // From the command's name on, every argument is positional. Options after the name are passed
    // to the second parser instead of being rejected here.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QList<QCommandLineOption> topOptions{m_common.dir, m_common.verbose, m_common.saveAnswers, m_common.help,
                                               m_common.version};
    top.addOptions(topOptions);
    if (!top.parse(args))
        return usage(usage_error(top, args, topOptions, true));
    if (top.isSet(m_common.version)) {
        Output(false).result(QStringLiteral("%1 %2").arg(program_name(), QCoreApplication::applicationVersion()));
        return Ok;
    }
    const QStringList rest = top.positionalArguments();
    if (rest.isEmpty()) {
        // "--help" with no command prints the program help with status Ok; with nothing at all, it
        // is a usage error.
        if (top.isSet(m_common.help)) {
            std::fputs(program_help().toUtf8().constData(), stdout);
            return Ok;
        }
        return usage(QStringLiteral("没有给出命令"));
    }
    Command *command = find(rest.first());
    if (!command) {
        QStringList names;
        for (const auto &c : m_commands)
            names << c->name();
        return usage(
            QStringLiteral("没有命令“%1”，可用的命令：%2").arg(rest.first(), names.join(QStringLiteral("、"))));
    }

    // The command's options, and the common ones again.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QList<QCommandLineOption> commandOptions = m_common.forCommands() + command->options();
    parser.addOptions(commandOptions);
    // Keeps argv[0] in front, because parse() treats the first item as the program name.
    const QStringList commandArgs = QStringList{args.first()} + rest.mid(1);
    if (!parser.parse(commandArgs))
        return usage(usage_error(parser, commandArgs, commandOptions, false));
    // Help from either pass comes before the checks for extra arguments and before read_options(),
    // so "fetch --help" works even when required options are missing.
    if (top.isSet(m_common.help) || parser.isSet(m_common.help)) {
        std::fputs(command_help(*command).toUtf8().constData(), stdout);
        return Ok;
    }
    // Only the first extra argument is named.
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("多余的参数“%1”").arg(parser.positionalArguments().constFirst()));
    QString error;
    if (!command->read_options(parser, &error))
        return usage(error);

    const bool verbose = top.isSet(m_common.verbose) || parser.isSet(m_common.verbose);
    // Progress is shown when --verbose was given in either pass, or when standard error is a
    // terminal.
    Output out(verbose || ::isatty(STDERR_FILENO));
    // A -C or --save-answers given after the command's name takes precedence over the one before
    // it.
    const QString dir = parser.isSet(m_common.dir) ? parser.value(m_common.dir) : top.value(m_common.dir);
    // Taken from where the command was typed, before --dir moves elsewhere.
    const QString answers =
        parser.isSet(m_common.saveAnswers) ? parser.value(m_common.saveAnswers) : top.value(m_common.saveAnswers);
    // The folder is made absolute here, before setCurrent() below moves the current directory.
    if (!answers.isEmpty() && !keptanswers::copy_every_answer_to(QDir(answers).absolutePath(), &error)) {
        out.failure(error);
        return Failed;
    }
    // With no -C the program stays in the current directory; a folder that cannot be entered fails
    // with Failed, not Usage.
    if (!dir.isEmpty() && !QDir::setCurrent(dir)) {
        out.failure(QStringLiteral("无法进入文件夹“%1”：不存在或不是可进入的文件夹，请检查 --dir").arg(dir));
        return Failed;
    }
    // `prepare` learns whether -C was given. A false result stops the run before the command
    // starts.
    if (prepare && !prepare(!dir.isEmpty(), &error)) {
        out.failure(error);
        return Failed;
    }

    // The Interrupt exists only for the time the command executes.
    Interrupt interrupt;
    Context context{out, interrupt};
    const int status = command->execute(context);
    // When the command reports an interruption, one more failure line says so.
    if (status == Interrupted)
        out.failure(QStringLiteral("已中断，未更改任何文件"));
    return status;
}

} // namespace

int run(int argc, char *argv[], const std::function<bool(bool, QString *)> &prepare)
{
    net::keep_tls_state_until_exit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(version::number());
    // cron and systemd start programs without a locale; the arguments (category
    // names, keywords) and file names are UTF-8 all the same.
    qtcompat::take_local_text_as_utf8();
    // Taken from argv as UTF-8, independent of the locale that QCoreApplication would decode with.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    return Program().run(args, prepare);
}

} // namespace cli
