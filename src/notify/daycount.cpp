#include "notify/daycount.h"

namespace notify {

std::optional<int> today_successes(const QString &folder)
{
    // The day's count across runs lives in the journal of runs kept in the
    // account folder (history.sqlite). Until the program keeps that journal,
    // a report says nothing of the day beyond its own run.
    Q_UNUSED(folder)
    return std::nullopt;
}

} // namespace notify
