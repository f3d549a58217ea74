#pragma once

// The few places where Qt 5.15 and Qt 6 differ, behind one face. Everything
// else in the program uses the API the two share.

class QSettings;

namespace qtcompat {

// Before the application object: scale the window by the screen's pixel ratio.
// Qt 6 always does; Qt 5 does when asked.
void scale_for_high_dpi();

// Arguments, file names and console text are taken as UTF-8 even where the
// process has no locale (cron, systemd), whose 8-bit text Qt 5 would read as
// ASCII or Latin-1. Qt 6 always reads them as UTF-8.
void take_local_text_as_utf8();

// An INI file read as UTF-8, as Firefox writes profiles.ini (Qt 6 always does;
// Qt 5 reads Latin-1 unless told).
void read_ini_as_utf8(QSettings &settings);

} // namespace qtcompat
