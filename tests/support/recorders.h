#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/net/connectionfailure.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

class Connection;

namespace testsupport {

// (status, result) as a completion callback hears it.
struct Result {
    std::uint32_t status;
    std::uint8_t result;
    bool operator==(const Result&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "{" << r.status << ", " << int(r.result) << "}";
}

// Every (status, result) a completion callback receives, in order; onCall runs after each.
struct FunctionRecorder : FunctionReturnBase {
    using Call = Result;
    std::vector<Call> calls;
    std::function<void()> onCall;
    void Invoke(std::uint32_t status, std::uint8_t result) override
    {
        calls.push_back({status, result});
        if (onCall)
            onCall();
    }
};

// Every (status, result, value) a read callback of a T receives, in order; onCall runs after each.
template <class T>
struct ReadRecorder : ReadFnReturnBase<T> {
    struct Call {
        std::uint32_t status;
        std::uint8_t result;
        T value;
    };
    std::vector<Call> calls;
    std::function<void()> onCall;
    void Invoke(std::uint32_t status, std::uint8_t result, T& value) override
    {
        calls.push_back({status, result, value});
        if (onCall)
            onCall();
    }
    std::vector<std::uint32_t> Statuses() const
    {
        std::vector<std::uint32_t> s;
        for (const auto& c : calls)
            s.push_back(c.status);
        return s;
    }
};

// The connections reported failed, in order; the process's failure sink while it lives.
class ConnectionFailures : public ConnectionFailureSink {
public:
    ConnectionFailures() { SetConnectionFailureSink(this); }
    ~ConnectionFailures() override { SetConnectionFailureSink(nullptr); }
    ConnectionFailures(const ConnectionFailures&) = delete;
    ConnectionFailures& operator=(const ConnectionFailures&) = delete;
    void PostConnectionFailed(Connection* connection) override { failed.push_back(connection); }
    std::vector<Connection*> failed;
};

} // namespace testsupport
