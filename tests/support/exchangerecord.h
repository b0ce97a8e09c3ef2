#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "tests/support/bytes.h"

#include <functional>
#include <string>
#include <vector>

class Connection;

namespace testsupport {

// One exchange of a test and what became of it: every completion is counted, with the state and a
// copy of the reply, and (when given) appended to an order list and a text log ("name replied 00
// 01" / "name failed 3"). The exchange lives as long as the record; a record that submitted itself
// (SubmitTo) withdraws an unfinished exchange on destruction, so it must not outlive that
// connection. One thread.
class ExchangeRecord : public Event {
public:
    explicit ExchangeRecord(const Bytes& request, std::string name = {}, std::vector<std::string>* log = nullptr,
                            std::vector<ExchangeRecord*>* order = nullptr);
    explicit ExchangeRecord(const ByteStream& request);
    ~ExchangeRecord() override;
    ExchangeRecord(const ExchangeRecord&) = delete;
    ExchangeRecord& operator=(const ExchangeRecord&) = delete;

    void SubmitTo(Connection& connection, bool priority = false);
    void Invoke() override;

    bool Done() const { return completions > 0; }
    const Bytes& Reply() const { return reply; }

    Exchange exchange;
    std::string name;
    int completions = 0;
    std::uint32_t state = 99; // none yet
    Bytes reply;
    // Runs inside each completion, after it is recorded (a test that acts from inside the done event).
    std::function<void()> then;

private:
    std::vector<std::string>* m_log;
    std::vector<ExchangeRecord*>* m_order;
    Connection* m_submittedTo = nullptr;
};

} // namespace testsupport
