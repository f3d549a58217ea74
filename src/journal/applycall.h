#pragma once

#include "journal/journal.h"

namespace gateway {
struct Answer;
}

namespace journal {

// One gateway call of a run as the journal keeps it: what the run made of the
// answer (the platform's code and words, the HTTP status; why there was none),
// and never the answer's text, which may echo the session. `stopped`: the run
// was asked to stop while the call waited for its answer.
Call call_of(const gateway::Answer &answer, Step step, const QString &offerId, const QString &title, qint64 sentMs,
             qint64 durationMs, bool stopped);

} // namespace journal
