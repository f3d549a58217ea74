#pragma once

class QThread;

// The worker threads of the main window (fetches, application runs, picture
// downloads for the preview) are owned here rather than by the field that
// names the latest one, so that a worker replaced by a newer one still runs to
// its end and is freed only then.
namespace workers {

// Takes charge of a worker that is about to be started: it deletes itself once
// its thread has finished, and stop_all() stops it when the application quits.
// GUI thread only.
void adopt(QThread *worker);

// Asks every running worker to stop (it ends at its next call, and the request
// in flight is aborted) and waits for each. Runs on aboutToQuit.
void stop_all();

// Workers adopted and not yet freed.
int alive();

} // namespace workers
