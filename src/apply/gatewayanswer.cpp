#include "apply/gatewayanswer.h"

#include "verification.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace gateway {

namespace {

using Json = nlohmann::json;

struct CodeRule
{
    QLatin1String text;
    bool whole; // the whole code, else a part of it
    Outcome outcome;
    bool staleToken;
};

// The gateway's codes that are neither a success nor a refusal by the rules,
// as the platform's gateway is known to send them.
// clang-format off
const CodeRule kCodes[] = {
    // The session, or the token its calls are signed with, is gone: log in again.
    // A token lives far shorter than the login; its codes come with a fresh one.
    {QLatin1String("FAIL_SYS_SESSION_EXPIRED"), true,  Outcome::SessionGone,  false},
    {QLatin1String("FAIL_SYS_TOKEN_EXOIRED"),   true,  Outcome::SessionGone,  true}, // sic
    {QLatin1String("FAIL_SYS_TOKEN_EXPIRED"),   true,  Outcome::SessionGone,  true},
    {QLatin1String("FAIL_SYS_TOKEN_EMPTY"),     true,  Outcome::SessionGone,  true},
    {QLatin1String("FAIL_SYS_TOKEN_ILLEGAL"),   true,  Outcome::SessionGone,  false},
    {QLatin1String("FAIL_SYS_ILLEGAL_ACCESS"),  true,  Outcome::SessionGone,  false},
    {QLatin1String("ERR_SID_INVALID"),          true,  Outcome::SessionGone,  false},
    // Risk control: verify in a browser, or pause. Every further call would be held against the account.
    {QLatin1String("FAIL_SYS_USER_VALIDATE"),   true,  Outcome::PlatformStop, false},
    {QLatin1String("RGV587_ERROR"),             true,  Outcome::PlatformStop, false},
    {QLatin1String("FLOWLIMIT"),                false, Outcome::PlatformStop, false},
    {QLatin1String("TRAFFIC_LIMIT"),            false, Outcome::PlatformStop, false},
};
// clang-format on

const CodeRule *rule_for(const QString &code)
{
    for (const CodeRule &rule : kCodes) {
        if (rule.whole ? code == rule.text : code.contains(rule.text))
            return &rule;
    }
    return nullptr;
}

const QString kSuccess = QStringLiteral("SUCCESS");
// What the platform's pages say when its risk control holds a call back.
const QString kBusyWords = QStringLiteral("哎哟喂,被挤爆啦,请稍后重试");
const QString kCheckFail = QStringLiteral("apply check fail");

// The JSON object of an answer, bare or wrapped in a JSONP callback; a
// discarded value when there is none.
Json answer_object(const QString &text)
{
    QString json = text.trimmed();
    // callback( … ) with an optional ";" after it
    static const QRegularExpression jsonp(QStringLiteral(R"(^[A-Za-z_$][A-Za-z0-9_$]*\((.*)\)\s*;?$)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = jsonp.match(json);
    if (m.hasMatch())
        json = m.captured(1);
    const QByteArray bytes = json.toUtf8();
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return value.is_object() ? value : Json(Json::value_t::discarded);
}

bool is_bare_code(const QString &words)
{
    static const QRegularExpression code(QStringLiteral("^[A-Z0-9_]+$"));
    return code.match(words).hasMatch();
}

// "SM::哎哟喂,被挤爆啦" -> "哎哟喂,被挤爆啦": the words after any further codes.
QString words_after_codes(QString text)
{
    static const QRegularExpression code(QStringLiteral("^[A-Z0-9_]+::"));
    for (QRegularExpressionMatch m = code.match(text); m.hasMatch(); m = code.match(text))
        text = text.mid(m.capturedLength());
    return text.trimmed();
}

} // namespace

std::optional<Outcome> outcome_of_code(const QString &code)
{
    if (const CodeRule *rule = rule_for(code))
        return rule->outcome;
    return std::nullopt;
}

Reading read_answer(const QString &text, const QUrl &calledUrl)
{
    Reading r;
    const Json object = answer_object(text);
    if (!object.is_object())
        return r;
    const auto ret = object.find("ret");
    if (ret == object.end() || !ret->is_array())
        return r;
    QStringList entries;
    for (const Json &v : *ret) {
        if (!v.is_string())
            return r;
        entries << QString::fromStdString(v.get<std::string>());
    }

    const QString first = entries.value(0);
    const int split = first.indexOf(QStringLiteral("::"));
    r.code = (split >= 0 ? first.left(split) : first).trimmed();
    for (int i = 0; i < entries.size() && r.words.isEmpty(); ++i) {
        const QString &entry = entries.at(i);
        const int at = entry.indexOf(QStringLiteral("::"));
        r.words = words_after_codes(i == 0 ? (at >= 0 ? entry.mid(at + 2) : QString()) : entry);
    }
    if (r.words.isEmpty())
        r.words = r.code;

    if (r.code.contains(kSuccess)) {
        r.outcome = Outcome::Success;
        return r;
    }
    // A code the table names decides, wherever else the answer holds the
    // refusal's words: a dead session or token is no refusal, and a stop is a stop.
    r.outcome = Outcome::Other;
    if (const CodeRule *rule = rule_for(r.code)) {
        r.outcome = rule->outcome;
        r.staleToken = rule->staleToken;
    }
    if (r.outcome == Outcome::Other && text.contains(kCheckFail)) {
        r.outcome = Outcome::Refused;
        return r;
    }
    if (r.outcome == Outcome::PlatformStop) {
        // A bare sub-code ("RGV587_ERROR::SM") tells the user nothing: the
        // platform's own words for its risk control say what to do.
        if (r.words != r.code && is_bare_code(r.words))
            r.words = kBusyWords;
        const auto data = object.find("data");
        if (data != object.end() && data->is_object()) {
            const auto url = data->find("url");
            if (url != data->end() && url->is_string())
                r.verifyAddress =
                    verification::shown_address(QString::fromStdString(url->get<std::string>()), calledUrl);
        }
    }
    return r;
}

} // namespace gateway
