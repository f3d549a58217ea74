// The settings reader against whatever is found in config.ini. The input is
// the file's bytes. A reading never takes long or says much: at most a few
// problems by name and the others counted, in one short line. What it read,
// written with the file's writer, reads back the same with no problem, unless
// the writer refuses it for being larger than the reader takes.
//
// The same bytes, taken as UTF-16, are also what a user typed into a keyword
// box: saved and read back, the keywords are exactly reloaded_lines() of the
// typed text, which is what the filters use before the restart. Taken as
// lines of notification URLs, those the writer keeps read back the same.

#include "settingsfile.h"
#include "require.h"

#include <cstdint>
#include <cstring>

using fuzz::require;

namespace {

void same_values(const settingsfile::ReadResult &back, const Settings &s, const char *what)
{
    require(back.problems.isEmpty() && back.moreProblems == 0 && !back.keepFile, what);
    require(back.keepWords && *back.keepWords == s.keepWords, what);
    require(back.keepSwitch && *back.keepSwitch == s.keepSwitch, what);
    require(back.dropWords && *back.dropWords == s.dropWords, what);
    require(back.dropSwitch && *back.dropSwitch == s.dropSwitch, what);
    require(back.sortId && *back.sortId == s.sortId, what);
    require(back.notify == s.notify, what);
}

void round_trip(const Settings &s, const char *what)
{
    for (const QByteArray &lineEnd : {QByteArray("\n"), QByteArray("\r\n")}) {
        const QByteArray text = settingsfile::to_text(s, lineEnd);
        if (text.size() > settingsfile::kMaxBytes)
            continue; // the writer refuses it and says so
        same_values(settingsfile::parse(text), s, what);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const settingsfile::ReadResult r = settingsfile::parse(bytes);
    require(r.problems.size() <= settingsfile::kNamedProblems, "more problems named than a few");
    require(r.moreProblems >= 0 && r.moreProblems <= int(size) + 6, "more problems counted than lines");
    require(r.moreProblems == 0 || r.problems.size() == settingsfile::kNamedProblems,
            "problems counted while fewer were named");
    for (const QString &problem : r.problems)
        require(fuzz::one_line(problem, 200), "a problem not in a few words on one line");
    if (!r.problems.isEmpty())
        require(fuzz::one_line(settingsfile::problems_message(r), 1200), "the problems not on one short line");
    if (r.keepFile)
        require(!r.keepWords && !r.keepSwitch && !r.dropWords && !r.dropSwitch && !r.sortId && r.notify.isDefault(),
                "values taken from a file left alone");
    for (const QString &url : r.notify.urls)
        require(settingsfile::is_notify_url(url), "a notification URL taken that is none");

    // What the window keeps after this reading, saved and read again.
    Settings s;
    s.keepWords = r.keepWords.value_or(QString());
    s.keepSwitch = r.keepSwitch.value_or(0);
    s.dropWords = r.dropWords.value_or(QString());
    s.dropSwitch = r.dropSwitch.value_or(0);
    s.sortId = r.sortId.value_or(-1);
    s.notify = r.notify;
    round_trip(s, "what was read, written, reads back different");

    // The same bytes as URLs typed into "通知设置…", one a line: those the
    // writer takes read back as they were, in their order.
    Settings n;
    n.notify.urls = QString::fromUtf8(bytes).split(u'\n');
    n.notify.onlyWhenNeeded = size % 2 == 1;
    QStringList kept;
    for (const QString &url : n.notify.urls)
        if (settingsfile::is_notify_url(url))
            kept << url;
    const QByteArray notifyText = settingsfile::to_text(n);
    if (notifyText.size() <= settingsfile::kMaxBytes) {
        const settingsfile::ReadResult back = settingsfile::parse(notifyText);
        require(back.problems.isEmpty(), "typed notification URLs saved give a problem");
        require(back.notify.urls == kept && back.notify.onlyWhenNeeded == n.notify.onlyWhenNeeded,
                "typed notification URLs come back other than saved");
    }

    // The same bytes as the text of a keyword box (lone surrogates and all).
    QString typed(int(size / 2), Qt::Uninitialized);
    std::memcpy(typed.data(), data, size_t(typed.size()) * 2);
    Settings t;
    t.keepWords = settingsfile::lines_to_words(typed);
    t.dropWords = t.keepWords;
    const QByteArray text = settingsfile::to_text(t);
    if (text.size() <= settingsfile::kMaxBytes) {
        const settingsfile::ReadResult back = settingsfile::parse(text);
        require(back.problems.isEmpty() && back.keepWords, "typed keywords saved do not read back");
        require(settingsfile::words_to_lines(*back.keepWords) == settingsfile::reloaded_lines(typed),
                "typed keywords come back other than the filters used them");
    }
    return 0;
}
