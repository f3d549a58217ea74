#pragma once

#include "net/httpclient.h"
#include "result.h"

#include <QString>

#include <optional>
#include <utility>

// What came back from a call to the platform, told apart the same way at every
// call site: the account check, the fetch's search and applied-offers pages,
// the application run's gateway calls and the preview's picture.
//
// An answer is looked at in one order. No answer at all (the network, the time
// limit) comes first; then a failed platform (HTTP 500 and above), which says
// nothing about the session; then a redirect to the platform's verification
// page (its risk control) or to its login page (the session is gone). Only
// then does the call site read the answer. When it cannot, the answer may be
// the verification page or the login page in the answer's place; otherwise
// the platform has changed the answer, and a copy is kept for a report
// (net/keptanswers.h) where the call site is one of the platform's pages.
namespace platformanswer {

// Where a call was made. Each site has its own rules (which of the kinds
// below it can meet) and its own usual advice; the words come from one table.
enum class Site {
    AccountPage, // the account home page of the account check
    Search,      // the trial centre's search API
    AppliedPage, // the pages of offers already applied for
    Gateway,     // a signed call of the H5 API gateway
    Picture,     // an offer's picture for the preview
};

enum class Kind {
    NoAnswer,     // the call failed: no connection, the time limit, a broken or oversized answer
    Empty,        // an answer without content, where one is needed to judge the session
    ServerFault,  // the platform failed (HTTP 500 and above)
    Verification, // the platform's verification page came instead: the user passes it in a browser
    LoginPage,    // the platform's login page came instead: the session is gone
    Unreadable,   // none of these, and the call site could not read it
};

// Why an answer gave nothing to use. `reason` and `advice` are the words of
// the kind (the advice of the failure itself, else the site's usual one);
// `message()` joins them as the call site's failure line shows them after its
// context ("获取商品列表失败（cateId2=6，第 3 页）：").
struct Trouble : Failure
{
    Kind kind = Kind::Unreadable;
    int httpStatus = 0;    // of the answer, when there was one
    QString verifyAddress; // Verification: an https address of the called site to show, or empty
    QString keptNote;      // Unreadable: where the copy was kept, or why it could not be ("（回应已保存到…）")

    QString message() const;
};

template <typename T>
using Read = Result<T, Trouble>;

// The checks before the call site reads an answer: no answer, an empty one
// (where the site needs content), a server fault, a redirect to the
// verification or the login page. Nothing when the answer is to be read.
std::optional<Trouble> before_reading(const net::Response &answer, Site site);

// What an answer the call site could not read (`why`) is: the verification or
// the login page in its place, or a changed answer, kept for a report where
// the site is one of the platform's pages.
Trouble not_read(const net::Response &answer, Site site, const Failure &why);

// The whole reading of one answer: `reader` (net::Response -> Result<T>) is
// asked only when the answer is to be read, and its failure is told apart by
// not_read().
template <typename T, typename Reader>
Read<T> read(const net::Response &answer, Site site, Reader &&reader)
{
    if (std::optional<Trouble> trouble = before_reading(answer, site))
        return std::move(*trouble);
    Result<T> value = reader(answer);
    if (value.ok())
        return std::move(value).value();
    return not_read(answer, site, value.failure());
}

// Whether an HTTP status is the platform's own failure.
bool is_server_fault(int status);

} // namespace platformanswer
