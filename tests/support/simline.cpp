/*
 * Runs a network manager against the simulated control over a real serial device, with the test in
 * charge of protocol time. Device events reach the manager through m_onEvent and clock steps
 * through m_onTick, both inside Guard, which turns a NetException into an entry in m_errors.
 * PumpOnce is the base of the waiting functions; Elapse and RunUntil add ticks once the line is
 * quiet. Taps placed between manager and device copy the raw bytes, which are decoded into frames
 * only when asked for.
 */
#include "tests/support/simline.h"

#include "platform/win/win.h"
#include "server/link/core/netexception.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "tools/simctl/framecodec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {

namespace {

template <class Net, class Dispatch>
class ScanDone : public Dispatch {
public:
    explicit ScanDone(int* count) : m_count(count) {}
    void Invoke(Net*) override { ++*m_count; }

private:
    int* m_count;
};

} // namespace

SimLine::SimLine(const sim::Args& options, unsigned comPort) : m_sim(options)
{
    m_sim.MapComPort(comPort);
    m_device.Open(ComPort(static_cast<std::int32_t>(comPort)));
}

SimLine::~SimLine()
{
    // The device is closed while the manager its callbacks point to still exists, and the manager
    // goes while the taps it streams through do.
    m_device.Close();
    m_manager.reset();
}

SimLine::Tap::int_type SimLine::Tap::overflow(int_type c)
{
    // An eof argument carries no character, so nothing is recorded and a value other than eof
    // reports success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    bytes.push_back(static_cast<std::uint8_t>(c));
    return m_inner->sputc(traits_type::to_char_type(c));
}

std::streamsize SimLine::Tap::xsputn(const char* s, std::streamsize n)
{
    bytes.insert(bytes.end(), s, s + n);
    return m_inner->sputn(s, n);
}

SimLine::ReceiveTap::int_type SimLine::ReceiveTap::uflow()
{
    // Only this call consumes a byte; underflow merely peeks, so recording here keeps each byte
    // once.
    const int_type c = m_inner->sbumpc();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        bytes.push_back(static_cast<std::uint8_t>(traits_type::to_char_type(c)));
    return c;
}

void SimLine::StartManager(std::unique_ptr<NetMgr> manager)
{
    m_manager = std::move(manager);
    NetMgr* net = m_manager.get();
    // The tap wraps the transmit buffer of the started manager. Events start last, because OnEvent
    // ignores those that arrive while m_onEvent is empty.
    net->Start(&m_device);
    m_tap = std::make_unique<Tap>(net->GetTransmitBuffer());
    net->UseStreams(net->GetReceiveBuffer(), m_tap.get());
    m_onEvent = [net](std::uint16_t mask) { net->OnCommEvent(mask); };
    m_onTick = [net](std::uint16_t ms) { net->Tick(ms); };
    m_device.StartEvents(&m_events);
}

void SimLine::KeepReceived()
{
    // A second call keeps the first tap and its bytes instead of stacking another on top.
    if (!m_manager || m_receiveTap)
        return;
    m_receiveTap = std::make_unique<ReceiveTap>(m_manager->GetReceiveBuffer());
    m_manager->UseStreams(m_receiveTap.get(), m_tap.get());
}

void SimLine::Attach(std::function<void(std::uint16_t)> onEvent, std::function<void(std::uint16_t)> onTick)
{
    m_onEvent = std::move(onEvent);
    m_onTick = std::move(onTick);
    m_device.StartEvents(&m_events);
}

Connection& SimLine::ConnectPointToPoint()
{
    auto& net = Start<PointToPointNet>();
    // A scan may end without a usable connection, so its end, the connection and the link state
    // are all checked.
    if (!ScanFor(net, 10) || !net.GetConnection() || net.GetConnection()->GetLinkState() != Connection::Connected)
        throw std::runtime_error("the simulated control did not connect");
    return *net.GetConnection();
}

void SimLine::ScanPointToPoint(PointToPointNet& net) { ASSERT_TRUE(ScanFor(net, 10)); }

void SimLine::ScanMultidrop(MultidropNet& net) { ASSERT_TRUE(ScanFor(net, 40)); }

template <class Net>
bool SimLine::ScanFor(Net& net, int timeOuts)
{
    int ended = 0;
    ScanDone<Net, typename Net::ScanDoneDispatch> done(&ended);
    net.Scan(&done);
    // Elapse settles the line before each tick, so answers already on their way are handled before
    // time moves. The loop stops at the first tick that finds the scan ended.
    for (int i = 0; i < timeOuts && !ended; ++i)
        Elapse(Connection::DefaultTimeOut);
    return ended == 1;
}

void SimLine::OnEvent(std::uint16_t mask)
{
    if (m_onEvent)
        Guard([&] { m_onEvent(mask); });
}

void SimLine::Tick(std::uint16_t ms)
{
    if (m_onTick)
        Guard([&] { m_onTick(ms); });
}

void SimLine::Guard(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NetException& e) {
        m_errors.push_back(e.GetMessageId());
    }
}

int SimLine::PumpOnce(int waitMs)
{
    int n = 0;
    // If a handler throws, n stays 0, so the call waits and reports no messages although some may
    // have run.
    Guard([&] { n = win::PumpMessages(); });
    if (n == 0)
        win::MsgWaitForMultipleObjects(0, nullptr, false, static_cast<win::DWORD>(waitMs));
    return n;
}

bool SimLine::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpOnce(5);
    }
    return true;
}

void SimLine::Settle(int quietMs)
{
    auto quietSince = std::chrono::steady_clock::now();
    // Any message handled restarts the quiet period, so there is no upper limit while traffic goes
    // on.
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(quietMs))
        if (PumpOnce(2) > 0)
            quietSince = std::chrono::steady_clock::now();
}

void SimLine::Elapse(std::uint16_t ms, int times)
{
    // Two steps run as settle, tick, settle, tick, settle; the last one handles what the final
    // tick caused.
    for (int i = 0; i < times; ++i) {
        Settle();
        Tick(ms);
    }
    Settle();
}

bool SimLine::RunUntil(const std::function<bool()>& done, int realMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(realMs);
    constexpr int kStepMs = 5;
    constexpr int kQuietMs = 100;
    int quiet = 0;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        if (PumpOnce(kStepMs) > 0) {
            quiet = 0;
            continue;
        }
        // Quiet time is counted in nominal steps, not measured: 20 empty pumps of 5 ms make 100
        // and trigger one tick, 1500 ms of protocol time by default. Any message sets the count
        // back to 0.
        quiet += kStepMs;
        if (quiet >= kQuietMs) {
            quiet = 0;
            Tick(m_tickMs);
        }
    }
    return true;
}

namespace {

std::vector<std::vector<std::uint8_t>> FrameData(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::vector<std::uint8_t>> frames;
    // A new decoder reads the kept bytes from their start on each call, so repeated calls give the
    // same frames.
    simctl::FrameDecoder decoder;
    for (simctl::Frame& f : decoder.Feed(bytes))
        frames.push_back(std::move(f.data));
    return frames;
}

} // namespace

std::vector<std::vector<std::uint8_t>> SimLine::SentFrames() const
{
    return m_tap ? FrameData(m_tap->bytes) : std::vector<std::vector<std::uint8_t>>{};
}

std::vector<std::vector<std::uint8_t>> SimLine::ReceivedFrames() const
{
    return m_receiveTap ? FrameData(m_receiveTap->bytes) : std::vector<std::vector<std::uint8_t>>{};
}

void SimLine::ForgetFrames()
{
    // Only the bytes are dropped; the taps stay, since the manager still streams through them.
    if (m_tap)
        m_tap->bytes.clear();
    if (m_receiveTap)
        m_receiveTap->bytes.clear();
}

std::size_t SimLine::SentCount() const { return SentFrames().size(); }

std::size_t SimLine::SentWithCode(std::uint8_t code) const
{
    std::size_t n = 0;
    for (const auto& f : SentFrames())
        if (!f.empty() && f[0] == code)
            ++n;
    return n;
}

} // namespace testsupport
