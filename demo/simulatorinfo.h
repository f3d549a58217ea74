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

// Reads the file; false with one line in `error` when it cannot be read or
// is not a simulator information file.
bool read_simulator_info(const QString &path, SimulatorInfo *info, QString *error);
