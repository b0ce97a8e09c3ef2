#pragma once

// What the cross-process benchmarks share: throughput and latency figures of one run, and a
// session of the run's own. Single-threaded; header only.

#include "platform/win/session.h"
#include "tests/support/tempdir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

struct Figures {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
};

// `n` exchanges in `total`; sorts the latencies (microseconds) for their percentiles.
inline Figures Summarize(int n, Clock::duration total, std::vector<double>& latencies)
{
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.perSecond = n / std::chrono::duration<double>(total).count();
    if (!latencies.empty()) {
        f.p50 = latencies[latencies.size() / 2];
        f.p99 = latencies[latencies.size() * 99 / 100];
    }
    return f;
}

// Joins a session in a fresh folder under /tmp named from `prefix`, started by the `broker` program:
// the folder (removed with everything in it when dropped, after DisconnectSession), or null when
// that fails, a failed join told on stderr after `who`.
inline std::unique_ptr<testsupport::TempDir> JoinSession(const char* who, const char* prefix, const char* broker)
{
    std::unique_ptr<testsupport::TempDir> folder;
    try {
        folder = std::make_unique<testsupport::TempDir>(prefix);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return nullptr;
    }
    ::setenv("QB_SESSION_BROKER", broker, 1);
    std::string error;
    if (!win::ConnectSession(folder->Path(), &error)) {
        std::fprintf(stderr, "%s: %s\n", who, error.c_str());
        return nullptr;
    }
    return folder;
}

} // namespace benchsupport
