#pragma once

#include <QString>

// Time-outs of the probe; tests shorten them so a silent scale does not hold a test up.
struct ProbeTimeouts {
    int connectMs = 2000;
    int readMs = 2000;
};

// Asks one scale for its status answer (GET /get_scalesInfo at "http://" + connection) and tells
// whether it answered with a 2xx status. On success `code` is the first "scalesCode" pair of the
// answer as stripped text, or empty when there is none. An answer whose body is not a JSON object
// still counts as an answer (the scale is reachable) and gives an empty code. On failure `code` is
// left empty.
bool ProbeScales(const QString &connection, QString &code, const ProbeTimeouts &timeouts = {});
