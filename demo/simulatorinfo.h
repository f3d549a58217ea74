#pragma once

#include <QString>

// The information file a running simulator writes (sim/simulator.py
// --info-file): where it listens, its CA certificate and the hash of its key.
struct SimulatorInfo
{
    QString base;   // "https://127.0.0.1:PORT"
    QString ca;     // the CA certificate file, PEM
    QString spki;   // base64 SHA-256 of the server key, for the embedded browser
    QString domain; // the domain its host names lie below, where browsers keep its cookies (may be absent)
};

// Reads the file; false with one line of Chinese in `error` when it cannot be
// read, is not a simulator information file, or was left by a simulator that
// has stopped since (the line then says how to start one).
bool read_simulator_info(const QString &path, SimulatorInfo *info, QString *error);

// The demo's own folder, "demo-account" beside the demo program: its config.ini and
// cookie.txt hold settings and sessions of the simulator, which must never
// meet the real platform's (the product program is started in a folder of
// the user's). Made owner-only, with a link to the icons beside the program;
// returns its path, or an empty text and one line of Chinese in `error`.
QString demo_folder(QString *error);
