#pragma once

#include <QString>

#include <optional>

namespace notify {

// How many applications the platform took today (China time) for the
// account kept in `folder`, over every run of the day; nothing when that is
// not known. The one place a run's report asks for the day's count.
std::optional<int> today_successes(const QString &folder);

} // namespace notify
