#pragma once

#include <QString>

#include <optional>

class QUrl;
namespace net {
struct Response;
}

// The platform's risk control answers a call it distrusts with its
// verification page (a slider to drag) instead of what was asked: by a
// redirect there, by the page itself in the answer's place, or, at the
// gateway, by a code with the page's address in the answer. Such an answer
// says nothing about the session: it is named as what it is, and the user
// opens the page in a browser, passes the check and tries again.
namespace verification {

// Whether a text holds a mark of the verification page ("punish", "x5sec",
// "_____tmd_____"), in an address or in a page.
bool has_mark(const QString &text);

// The address to show the user: `address` when it is an https address of the
// same site as `calledUrl` and fits on a line, else empty (never shown, never
// opened by the program itself).
QString shown_address(const QString &address, const QUrl &calledUrl);

// Whether an answer was sent to the verification page by a redirect: the
// address to show (possibly empty), or nothing when it was not.
std::optional<QString> redirected(const net::Response &answer);

// Whether an answer the caller could not read is the verification page (or
// points there): the address to show (possibly empty), or nothing.
std::optional<QString> in_answer(const net::Response &answer);

} // namespace verification
