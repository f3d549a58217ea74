#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

// Why something did not work, in the words the user reads: what failed and,
// where the failure has a remedy of its own (a proxy set wrong, a file to
// delete), what to do about it. An answer of the platform that could not be
// read may have been kept for a report: `keptFile` then says where.
//
// Every operation of the core that can fail returns a Result<T>: its value,
// or a Failure. The advice travels with the reason, so that no caller can
// show one without the other.
struct Failure
{
    QString reason;   // one short Chinese phrase: "连接超时（20 秒）"
    QString advice;   // what the user can do; empty: the caller's usual advice applies
    QString keptFile; // where a copy of the answer was kept (keptanswers), if any

    Failure() = default;
    explicit Failure(QString reasonText, QString adviceText = {}, QString kept = {})
        : reason(std::move(reasonText)), advice(std::move(adviceText)), keptFile(std::move(kept))
    {
    }

    // "reason，advice": the failure's own advice, else `usual` ("请稍后重试").
    QString with_advice(const QString &usual) const
    {
        const QString &what = advice.isEmpty() ? usual : advice;
        return what.isEmpty() ? reason : reason + QStringLiteral("，") + what;
    }
};

// A failure of a kind that says more (platformanswer::Trouble) derives from
// Failure and is named as the second parameter.
template <typename T, typename E = Failure>
class [[nodiscard]] Result
{
    static_assert(std::is_base_of<Failure, E>::value, "a Result's failure is a Failure");
    static_assert(!std::is_base_of<Failure, T>::value, "a Result holds a value or a Failure, not a Failure as value");

public:
    Result(const T &value) : m_value(value) {}
    Result(T &&value) : m_value(std::move(value)) {}
    Result(E failure) : m_failure(std::move(failure)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    // By value: a reference into a temporary Result would not outlive it (as
    // in a range-for over `read().value()`).
    T value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    T &operator*() & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }

    // Empty (reason and advice empty) when ok.
    const E &failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    E m_failure;
};

// What an operation with no value of its own gives: done, or a Failure.
template <typename E>
class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    Result(E failure) : m_ok(false), m_failure(std::move(failure)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const E &failure() const { return m_failure; }

private:
    bool m_ok = true;
    E m_failure;
};

using Done = Result<void>;
