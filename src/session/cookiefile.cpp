#include "session/cookiefile.h"

#include "localfile.h"
#include "platform.h"

#include <QChar>
#include <QFileInfo>

#include <vector>

namespace cookiefile {

const QString kFileName = QStringLiteral("cookie.txt");

namespace {

// Deeper nesting than this is refused: a real export nests two or three levels,
// and the reader must not run out of stack on a hostile file.
constexpr int kMaxDepth = 32;
// A login session is a few kilobytes; a browser's full export a few hundred.
constexpr int kMaxFileMiB = 4;
constexpr qint64 kMaxFileBytes = qint64(kMaxFileMiB) * 1024 * 1024;
// A login holds a few dozen cookies, a whole browser's export a few thousand;
// every one of them is sent with every request, so far more is a wrong file.
constexpr int kMaxRecords = 10000;

// ---- writing ---------------------------------------------------------------

bool is_printable_above_ascii(char32_t cp)
{
    switch (QChar::category(uint(cp))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}

void append_hex_escape(QString &out, QChar letter, char32_t cp, int digits)
{
    out += QLatin1Char('\\');
    out += letter;
    out += QString::number(uint(cp), 16).rightJustified(digits, QLatin1Char('0'));
}

void append_code_point(QString &out, char32_t cp)
{
    if (QChar::requiresSurrogates(uint(cp))) {
        out += QChar(QChar::highSurrogate(uint(cp)));
        out += QChar(QChar::lowSurrogate(uint(cp)));
    } else {
        out += QChar(ushort(cp));
    }
}

QString record_text(const CookieRecord &r)
{
    static const QString nameWord = quoted(QStringLiteral("name"));
    static const QString valueWord = quoted(QStringLiteral("value"));
    return QLatin1Char('{') + nameWord + QLatin1String(": ") + quoted(r.name) + QLatin1String(", ") + valueWord +
           QLatin1String(": ") + quoted(r.value) + QLatin1Char('}');
}

// ---- reading ---------------------------------------------------------------

Failure failure(const QString &file, const QString &what, const QString &advice)
{
    return Failure(QStringLiteral("读取 ") + file + QStringLiteral(" 失败：") + what, advice);
}

QString relogin() { return QStringLiteral("请重新登陆"); }

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. On a bad sequence returns false with `out` holding the characters
// before it, so the caller can say where it is.
bool decode_utf8(const QByteArray &bytes, int from, std::vector<char32_t> *out)
{
    const int n = bytes.size();
    out->reserve(size_t(n - from));
    int i = from;
    while (i < n) {
        const uchar b0 = uchar(bytes.at(i));
        if (b0 < 0x80) {
            out->push_back(b0);
            ++i;
            continue;
        }
        int more = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            more = 1;
            cp = b0 & 0x1F;
            least = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2;
            cp = b0 & 0x0F;
            least = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3;
            cp = b0 & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= n) // cut short at the end
            return false;
        for (int k = 1; k <= more; ++k) {
            const uchar b = uchar(bytes.at(i + k));
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(cp);
        i += more + 1;
    }
    return true;
}

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Line and column (both from 1, in characters) of a position; CR LF, LF and a
// lone CR each end a line.
QString where(const std::vector<char32_t> &text, size_t pos)
{
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < pos && i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(qulonglong(pos - lineStart + 1));
}

// What a record holds under "name" and "value", and the "domain" of an
// export's record; the last pair of a key wins.
struct Fields
{
    enum State { Absent, Text, NotText };
    State name = Absent;
    State value = Absent;
    State domain = Absent;
    QString nameText;
    QString valueText;
    QString domainText;
};

enum class Kind { Text, Scalar, Record, List };

// A recursive-descent reader over the decoded characters. Only the top-level
// list's records are kept; everything else is checked and dropped.
class Parser
{
public:
    explicit Parser(const std::vector<char32_t> &text) : m_text(text) {}

    bool run(CookieMap *out);
    QString error() const { return m_error; }
    QString advice() const { return m_advice.isEmpty() ? relogin() : m_advice; }

private:
    bool at_end() const { return m_pos >= m_text.size(); }
    char32_t peek(size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : 0; }
    void skip_space()
    {
        while (!at_end() && is_space(m_text[m_pos]))
            ++m_pos;
    }

    bool syntax_error(size_t pos, const QString &what)
    {
        m_error = where(m_text, pos) + QStringLiteral("格式错误（") + what + QStringLiteral("）");
        return false;
    }
    bool record_error(int number, size_t pos, const QString &what)
    {
        m_error = QStringLiteral("第 %1 条记录").arg(number) + what + QStringLiteral("（") + where(m_text, pos) +
                  QStringLiteral("）");
        return false;
    }

    bool parse_value(int depth, Kind *kind, QString *text, Fields *fields);
    bool parse_record(int depth, Fields *fields);
    bool parse_list(int depth);
    bool parse_text(QString *out);
    bool parse_escape(QString *out, size_t textStart);
    bool read_hex(int digits, size_t escapeStart, char32_t *cp);
    bool parse_number();
    bool parse_word();

    const std::vector<char32_t> &m_text;
    size_t m_pos = 0;
    QString m_error;
    QString m_advice;
};

bool Parser::run(CookieMap *out)
{
    skip_space();
    if (peek() != '[')
        return syntax_error(m_pos, QStringLiteral("应以 \"[\" 开头"));
    ++m_pos;
    skip_space();
    if (at_end())
        return syntax_error(m_pos, QStringLiteral("缺少 \"]\""));
    if (peek() == ']') {
        ++m_pos;
    } else {
        int number = 0;
        for (;;) {
            skip_space();
            const size_t start = m_pos;
            if (++number > kMaxRecords) {
                m_error = QStringLiteral("记录超过 %1 条（第 %2 条在%3）")
                              .arg(kMaxRecords)
                              .arg(number)
                              .arg(where(m_text, start));
                m_advice = QStringLiteral("请只导出淘宝的 cookie 或重新登陆");
                return false;
            }
            Fields fields;
            Kind kind = Kind::Scalar;
            if (!parse_value(2, &kind, nullptr, &fields))
                return false;
            if (kind != Kind::Record)
                return record_error(number, start, QStringLiteral("不是 {…} 记录"));
            if (fields.name == Fields::Absent)
                return record_error(number, start, QStringLiteral("缺少 \"name\" 字段"));
            if (fields.name == Fields::NotText)
                return record_error(number, start, QStringLiteral("的 \"name\" 不是文本"));
            if (fields.value == Fields::Absent)
                return record_error(number, start, QStringLiteral("缺少 \"value\" 字段"));
            if (fields.value == Fields::NotText)
                return record_error(number, start, QStringLiteral("的 \"value\" 不是文本"));
            // A whole browser's export holds every site's cookies; only the
            // platform's go into the session. A record without a domain (the
            // form the login window writes) is the platform's.
            if (fields.domain != Fields::Text || fields.domainText.trimmed().isEmpty() ||
                platform::is_platform_host(fields.domainText.trimmed()))
                out->insert(fields.nameText, fields.valueText);

            skip_space();
            if (at_end())
                return syntax_error(m_pos, QStringLiteral("缺少 \"]\""));
            if (peek() == ']') {
                ++m_pos;
                break;
            }
            if (peek() != ',')
                return syntax_error(m_pos, QStringLiteral("应为 \",\" 或 \"]\""));
            ++m_pos;
        }
    }
    skip_space();
    if (!at_end())
        return syntax_error(m_pos, QStringLiteral("列表结束后还有多余的内容"));
    return true;
}

bool Parser::parse_value(int depth, Kind *kind, QString *text, Fields *fields)
{
    skip_space();
    if (at_end())
        return syntax_error(m_pos, QStringLiteral("缺少值"));
    const char32_t c = peek();
    if (c == '{' || c == '[') {
        if (depth > kMaxDepth)
            return syntax_error(m_pos, QStringLiteral("嵌套超过 %1 层").arg(kMaxDepth));
        *kind = c == '{' ? Kind::Record : Kind::List;
        return c == '{' ? parse_record(depth, fields) : parse_list(depth);
    }
    if (c == '\'' || c == '"') {
        *kind = Kind::Text;
        QString discard;
        return parse_text(text ? text : &discard);
    }
    *kind = Kind::Scalar;
    if (c == '-' || is_digit(c))
        return parse_number();
    return parse_word();
}

bool Parser::parse_record(int depth, Fields *fields)
{
    ++m_pos; // '{'
    skip_space();
    if (peek() == '}') {
        ++m_pos;
        return true;
    }
    for (;;) {
        skip_space();
        if (at_end())
            return syntax_error(m_pos, QStringLiteral("缺少 \"}\""));
        if (peek() != '\'' && peek() != '"')
            return syntax_error(m_pos, QStringLiteral("应为带引号的字段名"));
        QString key;
        if (!parse_text(&key))
            return false;
        skip_space();
        if (peek() != ':')
            return syntax_error(m_pos, QStringLiteral("缺少 \":\""));
        ++m_pos;
        Kind kind = Kind::Scalar;
        QString text;
        if (!parse_value(depth + 1, &kind, &text, nullptr))
            return false;
        if (fields) {
            const Fields::State state = kind == Kind::Text ? Fields::Text : Fields::NotText;
            if (key == QLatin1String("name")) {
                fields->name = state;
                fields->nameText = text;
            } else if (key == QLatin1String("value")) {
                fields->value = state;
                fields->valueText = text;
            } else if (key == QLatin1String("domain")) {
                fields->domain = state;
                fields->domainText = text;
            }
        }
        skip_space();
        if (at_end())
            return syntax_error(m_pos, QStringLiteral("缺少 \"}\""));
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        if (peek() != ',')
            return syntax_error(m_pos, QStringLiteral("应为 \",\" 或 \"}\""));
        ++m_pos;
    }
}

bool Parser::parse_list(int depth)
{
    ++m_pos; // '['
    skip_space();
    if (at_end())
        return syntax_error(m_pos, QStringLiteral("缺少 \"]\""));
    if (peek() == ']') {
        ++m_pos;
        return true;
    }
    for (;;) {
        Kind kind = Kind::Scalar;
        if (!parse_value(depth + 1, &kind, nullptr, nullptr))
            return false;
        skip_space();
        if (at_end())
            return syntax_error(m_pos, QStringLiteral("缺少 \"]\""));
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        if (peek() != ',')
            return syntax_error(m_pos, QStringLiteral("应为 \",\" 或 \"]\""));
        ++m_pos;
    }
}

bool Parser::parse_text(QString *out)
{
    const size_t start = m_pos;
    const char32_t quote = m_text[m_pos++];
    for (;;) {
        if (at_end())
            return syntax_error(start, QStringLiteral("文本缺少结尾的引号"));
        const char32_t c = m_text[m_pos];
        if (c == quote) {
            ++m_pos;
            return true;
        }
        if (c == '\n' || c == '\r')
            return syntax_error(m_pos, QStringLiteral("文本中有未转义的换行"));
        if (c == '\\') {
            if (!parse_escape(out, start))
                return false;
        } else {
            append_code_point(*out, c);
            ++m_pos;
        }
    }
}

bool Parser::parse_escape(QString *out, size_t textStart)
{
    const size_t escapeStart = m_pos;
    ++m_pos; // backslash
    if (at_end())
        return syntax_error(textStart, QStringLiteral("文本缺少结尾的引号"));
    const char32_t e = m_text[m_pos++];
    char32_t cp = 0;
    switch (e) {
    case '\\':
    case '\'':
    case '"':
    case '/':
        cp = e;
        break;
    case 'b':
        cp = '\b';
        break;
    case 'f':
        cp = '\f';
        break;
    case 'n':
        cp = '\n';
        break;
    case 'r':
        cp = '\r';
        break;
    case 't':
        cp = '\t';
        break;
    case 'x':
        if (!read_hex(2, escapeStart, &cp))
            return false;
        break;
    case 'U':
        if (!read_hex(8, escapeStart, &cp))
            return false;
        if (cp > 0x10FFFF)
            return syntax_error(escapeStart, QStringLiteral("\"\\U\" 转义超出 Unicode 范围"));
        // A lone surrogate is kept as written: a cookie holding one cannot be
        // sent, and the sender names it instead of sending something else.
        break;
    case 'u':
        if (!read_hex(4, escapeStart, &cp))
            return false;
        if (QChar::isHighSurrogate(uint(cp)) && peek() == '\\' && peek(1) == 'u') {
            // JSON writes a character above U+FFFF as two "u" escapes.
            const size_t save = m_pos;
            m_pos += 2;
            char32_t low = 0;
            if (!read_hex(4, save, &low))
                return false;
            if (QChar::isLowSurrogate(uint(low)))
                cp = QChar::surrogateToUcs4(ushort(cp), ushort(low));
            else
                m_pos = save; // the next escape stands on its own
        }
        break;
    default:
        return syntax_error(escapeStart, QStringLiteral("无法识别的转义序列"));
    }
    append_code_point(*out, cp);
    return true;
}

bool Parser::read_hex(int digits, size_t escapeStart, char32_t *cp)
{
    char32_t v = 0;
    for (int k = 0; k < digits; ++k) {
        const int h = hex_value(peek());
        if (h < 0) {
            const QChar letter = QChar(ushort(m_text[escapeStart + 1]));
            return syntax_error(escapeStart, QStringLiteral("\"\\") + letter +
                                                 QStringLiteral("\" 之后应为 %1 位十六进制数字").arg(digits));
        }
        v = (v << 4) | char32_t(h);
        ++m_pos;
    }
    *cp = v;
    return true;
}

bool Parser::parse_number()
{
    const auto digits = [this]() {
        if (!is_digit(peek()))
            return syntax_error(m_pos, QStringLiteral("数字格式错误"));
        while (is_digit(peek()))
            ++m_pos;
        return true;
    };
    if (peek() == '-')
        ++m_pos;
    if (!digits())
        return false;
    if (peek() == '.') {
        ++m_pos;
        if (!digits())
            return false;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (!digits())
            return false;
    }
    return true;
}

bool Parser::parse_word()
{
    static const char *const words[] = {"True", "False", "None", "true", "false", "null"};
    for (const char *w : words) {
        size_t k = 0;
        while (w[k] != '\0' && peek(k) == char32_t(uchar(w[k])))
            ++k;
        if (w[k] == '\0') {
            m_pos += k;
            return true;
        }
    }
    return syntax_error(m_pos, QStringLiteral("此处应为一个值"));
}

QString too_large(qint64 size)
{
    return QStringLiteral("文件过大（%1，上限 %2 MiB）").arg(localfile::size_text(size)).arg(kMaxFileMiB);
}

Result<CookieMap> parse_named(const QByteArray &bytes, const QString &file)
{
    if (bytes.size() > kMaxFileBytes)
        return failure(file, too_large(bytes.size()), QStringLiteral("请删除该文件后重新登陆"));
    // Some editors put a byte-order mark in front of UTF-8; it carries nothing.
    const int from = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    std::vector<char32_t> text;
    if (!decode_utf8(bytes, from, &text)) {
        return failure(file, where(text, text.size()) + QStringLiteral("不是有效的 UTF-8 编码"),
                       QStringLiteral("请以 UTF-8 保存该文件或重新登陆"));
    }
    bool blank = true;
    for (const char32_t c : text) {
        if (!is_space(c)) {
            blank = false;
            break;
        }
    }
    if (blank)
        return failure(file, QStringLiteral("文件是空的"), relogin());
    Parser parser(text);
    CookieMap cookies;
    if (!parser.run(&cookies))
        return failure(file, parser.error(), parser.advice());
    return cookies;
}

} // namespace

QString quoted(const QString &text)
{
    const bool hasSingle = text.contains(QLatin1Char('\''));
    const bool hasDouble = text.contains(QLatin1Char('"'));
    const QChar quote = hasSingle && !hasDouble ? QLatin1Char('"') : QLatin1Char('\'');

    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(uint(cp)) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (cp == '\\' || cp == quote.unicode()) {
            out += QLatin1Char('\\');
            out += QChar(ushort(cp));
        } else if (cp == '\t') {
            out += QLatin1String("\\t");
        } else if (cp == '\n') {
            out += QLatin1String("\\n");
        } else if (cp == '\r') {
            out += QLatin1String("\\r");
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex_escape(out, QLatin1Char('x'), cp, 2);
        } else if (cp > 0x7F && !is_printable_above_ascii(cp)) {
            // A lone surrogate lands here too (category Cs) and is written as \uXXXX.
            if (cp <= 0xFF)
                append_hex_escape(out, QLatin1Char('x'), cp, 2);
            else if (cp <= 0xFFFF)
                append_hex_escape(out, QLatin1Char('u'), cp, 4);
            else
                append_hex_escape(out, QLatin1Char('U'), cp, 8);
        } else {
            append_code_point(out, cp);
        }
    }
    out += quote;
    return out;
}

QByteArray to_text(const QVector<CookieRecord> &records)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < records.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += record_text(records.at(i));
    }
    text += QLatin1Char(']');
    return text.toUtf8();
}

Result<CookieMap> parse(const QByteArray &bytes) { return parse_named(bytes, kFileName); }

Result<CookieMap> read(const QString &path)
{
    const QString file = QFileInfo(path).fileName();
    const localfile::Read r = localfile::read_whole(path, kMaxFileBytes);
    switch (r.status) {
    case localfile::Read::Status::Ok:
        break;
    case localfile::Read::Status::Missing:
        return failure(file, QStringLiteral("文件不存在"), QStringLiteral("请先登陆账号"));
    case localfile::Read::Status::TooLarge:
        return failure(file, too_large(r.size), QStringLiteral("请删除该文件后重新登陆"));
    case localfile::Read::Status::NotAFile:
        return failure(file, r.reason, QStringLiteral("请移走它后重新登陆"));
    case localfile::Read::Status::Unreadable:
        return failure(file, QStringLiteral("无法读取（%1）").arg(r.reason), QStringLiteral("请检查文件的读取权限"));
    }
    return parse_named(r.bytes, file);
}

Done write(const QString &path, const QVector<CookieRecord> &records)
{
    const QString file = QFileInfo(path).fileName();
    const auto fail = [&](const QString &reason, const QString &advice) {
        return Failure(QStringLiteral("保存 ") + file + QStringLiteral(" 失败：") + reason, advice);
    };
    // The reader refuses more records or more bytes than this; a file it would
    // refuse is not written in place of one it takes.
    if (records.size() > kMaxRecords) {
        return fail(QStringLiteral("cookie 有 %1 条，超过上限 %2 条").arg(records.size()).arg(kMaxRecords),
                    QStringLiteral("请清除浏览器中的 cookie 后重新登陆"));
    }
    const QByteArray bytes = to_text(records);
    if (bytes.size() > kMaxFileBytes) {
        return fail(
            QStringLiteral("cookie 共 %1，超过上限 %2 MiB").arg(localfile::size_text(bytes.size())).arg(kMaxFileMiB),
            QStringLiteral("请清除浏览器中的 cookie 后重新登陆"));
    }
    // The session cookies are as good as the password: owner only, set before
    // a single byte of them reaches the disk.
    QString reason;
    if (!localfile::replace_whole(path, bytes, localfile::Access::OwnerOnly, &reason))
        return fail(reason, QStringLiteral("请检查该文件及所在文件夹能否写入后重试"));
    return {};
}

} // namespace cookiefile
