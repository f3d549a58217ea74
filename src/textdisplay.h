#pragma once

#include <QString>

// Text from outside the program (a cookie's name, an answer of the platform,
// a file's path, a browser profile's name) as a message or a terminal shows
// it: never able to break a line, forge one or send a terminal a command.
namespace textdisplay {

// A name as a log line shows it: backslashes doubled, and control characters
// (C0 and C1), line and paragraph separators and lone surrogates escaped
// ("\n", "\x01", "\x85", "\u2028"), so that a name can never break or forge a
// line.
QString shown_name(const QString &name);

// The start of a text as a message quotes it: at most `longest` characters,
// never half of one, followed by "…" when cut, and shown like a name.
QString shown_excerpt(const QString &text, int longest);

} // namespace textdisplay
