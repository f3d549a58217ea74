#include "notify/daycount.h"

#include "journal/runjournal.h"

namespace notify {

std::optional<int> today_successes(const QString &folder)
{
    // The journal of runs kept in the account folder counts the day; a report
    // says nothing of the day beyond its own run when the journal cannot be read.
    const Result<int> counted = journal::today_successes(folder);
    if (!counted)
        return std::nullopt;
    return counted.value();
}

} // namespace notify
