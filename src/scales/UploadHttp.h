#pragma once

#include "scales/Upload.h"

// The upload's requests over the program's HTTP client, with the upload's time-outs (connect
// 2000 ms, read 30000 ms).
std::unique_ptr<UploadHttpClient> makeUploadHttpClient(int connectTimeoutMs = kUploadConnectTimeoutMs,
                                                       int readTimeoutMs = kUploadReadTimeoutMs);

// ProbeScales with its own time-outs, in the form the upload asks for.
ProbeAnswer ProbeForUpload(const QString &connection);

// An upload context for the running program: the main connection, the data folder and work mode
// of the run, the HTTP client above and ProbeScales. The caller fills in the page orders.
UploadContext programUploadContext();
