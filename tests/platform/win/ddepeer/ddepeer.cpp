/*
 * Speaks the DDE protocol message by message, building and reading the shared blocks and handling
 * the atoms that name items. RawPeer owns a window that queues incoming messages in an inbox, and
 * WaitFor pumps the thread until the wanted one is there. AdviseLinks serves numbered items and
 * holds back a link's next update until the last one is acknowledged. AdviseRun counts the updates
 * still owed and posts one answer when none is left, so every update owed has to end in Acked or
 * GiveUp.
 */
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>

namespace ddepeer {

namespace {

// The block starts with the flags and the format, two bytes each with the low byte first, and the
// text follows with a closing zero. The text "7" thus adds two bytes to the header. Returns 0 when
// no memory is to be had; otherwise the caller owns the block.
HGLOBAL makeBlock(WORD flags, short format, std::string_view text, bool withText)
{
    std::size_t n = DDE_HEADER_SIZE + (withText ? text.size() + 1 : 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, n);
    if (!h) {
        return 0;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    p[0] = static_cast<BYTE>(flags & 0xFF);
    p[1] = static_cast<BYTE>(flags >> 8);
    auto f = static_cast<WORD>(format);
    p[2] = static_cast<BYTE>(f & 0xFF);
    p[3] = static_cast<BYTE>(f >> 8);
    if (withText) {
        std::memcpy(p + DDE_HEADER_SIZE, text.data(), text.size());
        p[DDE_HEADER_SIZE + text.size()] = 0;
    }
    GlobalUnlock(h);
    return h;
}

// Leaves the block to its owner, and leaves out unchanged when it returns false.
bool readBlock(HGLOBAL block, Block* out, bool withText)
{
    auto* p = static_cast<const BYTE*>(GlobalLock(block));
    std::size_t size = GlobalSize(block); // while locked: no round trip
    if (!p || size < DDE_HEADER_SIZE) {
        if (p) {
            GlobalUnlock(block);
        }
        return false;
    }
    WORD f = static_cast<WORD>(p[0] | (p[1] << 8));
    out->response = (f & DDE_FRESPONSE) != 0;
    out->release = (f & DDE_FRELEASE) != 0;
    out->ackReq = (f & DDE_FACKREQ) != 0;
    out->deferUpd = (f & DDE_FDEFERUPD) != 0;
    out->format = static_cast<short>(static_cast<WORD>(p[2] | (p[3] << 8)));
    out->text.clear();
    if (withText) {
        const BYTE* d = p + DDE_HEADER_SIZE;
        std::size_t max = size - DDE_HEADER_SIZE;
        std::size_t n = 0;
        // The text ends at the first zero or at the end of the block, so a sender that left out
        // the zero does no harm.
        while (n < max && d[n] != 0) {
            ++n;
        }
        out->text.assign(reinterpret_cast<const char*>(d), n);
    }
    GlobalUnlock(block);
    return true;
}

// More than any test advises; bounds what a stray item name can make a server allocate.
constexpr std::size_t kMaxLinks = 4096;

// The number of a numbered item name (the prefix in any case, then a number without leading
// zeros), or -1.
long itemNumber(std::string_view name, std::string_view prefix)
{
    // One to four digits may follow the prefix, which also keeps the sum below from overflowing.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 4) {
        return -1;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return -1;
        }
    }
    std::string_view digits = name.substr(prefix.size());
    // "0" itself is allowed but "07" is not, so that two spellings cannot share one link.
    if (digits.size() > 1 && digits[0] == '0') {
        return -1;
    }
    long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    // 4095 is the highest number accepted; 4096 gives -1.
    return static_cast<std::size_t>(n) < kMaxLinks ? n : -1;
}

} // namespace

Counts LiveCounts()
{
    auto c = GetSessionCounts();
    return Counts{c.atoms, c.blocks};
}

HGLOBAL MakeData(std::string_view text, bool response, bool release, bool ackReq, short format)
{
    WORD f = static_cast<WORD>((response ? DDE_FRESPONSE : 0) | (release ? DDE_FRELEASE : 0) |
                               (ackReq ? DDE_FACKREQ : 0));
    return makeBlock(f, format, text, true);
}

HGLOBAL MakePoke(std::string_view text, bool release, short format)
{
    return makeBlock(release ? DDE_FRELEASE : 0, format, text, true);
}

HGLOBAL MakeAdvise(bool ackReq, bool deferUpd, short format)
{
    WORD f = static_cast<WORD>((ackReq ? DDE_FACKREQ : 0) | (deferUpd ? DDE_FDEFERUPD : 0));
    return makeBlock(f, format, {}, false);
}

// An execute block has no header: the command starts at its first byte.
HGLOBAL MakeCommands(std::string_view command)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, command.size() + 1);
    if (!h) {
        return 0;
    }
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, command.data(), command.size());
    p[command.size()] = 0;
    GlobalUnlock(h);
    return h;
}

bool ReadData(HGLOBAL block, Block* out) { return readBlock(block, out, true); }

bool ReadPoke(HGLOBAL block, Block* out) { return readBlock(block, out, true); }

bool ReadAdvise(HGLOBAL block, Block* out) { return readBlock(block, out, false); }

// A block that cannot be locked gives the same empty text as an empty command.
std::string ReadCommands(HGLOBAL block)
{
    auto* p = static_cast<const char*>(GlobalLock(block));
    std::size_t size = GlobalSize(block);
    if (!p) {
        return {};
    }
    std::string s(p, strnlen(p, size));
    GlobalUnlock(block);
    return s;
}

RawPeer::RawPeer(std::string_view className, std::string_view title)
{
    // The window procedure holds this, so the object must stay at its address while the window
    // lives; the destructor ends the window.
    hwnd_ = CreateWindow(className, title, 0, 0, 0, 0, 0, 0, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        MSG msg{h, m, w, l, GetTickCount()};
        // The answer to an initiate carries its two atoms directly in lParam, while later
        // acknowledgements are packed. The message number is the same, so initiating_ is what
        // tells them apart.
        if (initiating_ && m == WM_DDE_ACK) {
            // An acknowledgement of our initiate: keep the first server, note every one.
            UINT_PTR app = LOWORD(static_cast<std::uintptr_t>(l));
            UINT_PTR topic = HIWORD(static_cast<std::uintptr_t>(l));
            // The receiver of this acknowledgement has to delete both atoms.
            GlobalDeleteAtom(static_cast<ATOM>(app));
            GlobalDeleteAtom(static_cast<ATOM>(topic));
            acks_.push_back(static_cast<HWND>(w));
            return 0;
        }
        LRESULT result = 0;
        // The hook sees a message before the inbox does; what it accepts is not queued.
        if (onMessage && onMessage(msg, &result)) {
            return result;
        }
        if ((m >= WM_DDE_FIRST && m <= WM_DDE_LAST) || m >= WM_APP) {
            inbox_.push_back(msg);
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    });
}

RawPeer::~RawPeer() { DestroyWindow(hwnd_); }

// A msg of 0 matches whatever is queued. Messages of other kinds stay in the inbox in their order.
bool RawPeer::WaitFor(UINT msg, MSG* out, DWORD ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (msg == 0 || it->message == msg) {
                *out = *it;
                inbox_.erase(it);
                return true;
            }
        }
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // The quit message is posted again so that the caller's own message loop sees it
                // too.
                PostQuitMessage(static_cast<int>(m.wParam));
                return false;
            }
            DispatchMessage(&m);
        }
        // Dispatching may have filled the inbox. Sleeping without this look could wait out the
        // whole time for a message that is already here.
        bool found = false;
        for (auto& i : inbox_) {
            found = found || msg == 0 || i.message == msg;
        }
        if (found) {
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // The time left was cut to whole milliseconds. Adding one avoids a busy loop with a wait
        // of 0 when less than a millisecond remains.
        MsgWaitForMultipleObjects(0, nullptr, false, static_cast<DWORD>(left) + 1);
    }
}

bool RawPeer::NothingFor(UINT msg, DWORD ms)
{
    MSG m;
    if (!WaitFor(msg, &m, ms)) {
        return true;
    }
    // The message goes back for a later WaitFor. When a certain kind was asked for, it may now
    // stand ahead of older messages of other kinds.
    inbox_.push_front(m);
    return false;
}

HWND RawPeer::Initiate(std::string_view service, std::string_view topic)
{
    ATOM app = GlobalAddAtom(service);
    ATOM top = GlobalAddAtom(topic);
    acks_.clear();
    initiating_ = true;
    // SendMessage returns after the windows have handled the message, so the acknowledgements sent
    // in reply have arrived by then. The flag needs to be set only around this call, and our atoms
    // can be deleted after it.
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, hwnd_, MAKELPARAM(app, top));
    initiating_ = false;
    GlobalDeleteAtom(app);
    GlobalDeleteAtom(top);
    if (acks_.empty()) {
        return 0;
    }
    for (std::size_t i = 1; i < acks_.size(); ++i) {
        // Each further server has opened a conversation too, so it is told to end it.
        PostMessage(acks_[i], WM_DDE_TERMINATE, hwnd_, 0);
    }
    return acks_.front();
}

bool ReadPeerReady(testsupport::ChildProcess& peer, PeerReady* ready)
{
    std::string line, word;
    if (!peer.ReadLine(&line)) {
        return false;
    }
    std::istringstream in(line);
    // The line has to read "ready" and two values. The values may already be stored when the word
    // turns out to be wrong.
    return in >> word >> ready->main >> ready->thread && word == "ready";
}

bool RawPeer::Post(HWND to, UINT msg, LPARAM lParam) { return PostOrFree(hwnd_, to, msg, lParam); }

// Takes over what lParam carries in either case: the receiver frees it after a successful post,
// and this function frees it after a failed one. Callers must not free the block or the atom
// again.
bool PostOrFree(HWND from, HWND to, UINT msg, LPARAM lParam)
{
    if (PostMessage(to, msg, from, lParam)) {
        return true;
    }
    // Not delivered: the receiver never got what it would have freed.
    UINT_PTR lo = 0;
    UINT_PTR hi = 0;
    UnpackDDElParam(msg, lParam, &lo, &hi);
    switch (msg) {
    case WM_DDE_DATA:
    case WM_DDE_POKE:
    case WM_DDE_ADVISE:
        if (lo) {
            GlobalFree(static_cast<HGLOBAL>(lo));
        }
        GlobalDeleteAtom(static_cast<ATOM>(hi));
        break;
    case WM_DDE_ACK:
    case WM_DDE_REQUEST:
    case WM_DDE_UNADVISE:
        if (hi >= 0xC000 && hi <= 0xFFFF) { // an item atom (an execute's answer carries a block)
            GlobalDeleteAtom(static_cast<ATOM>(hi));
        }
        break;
    // The lParam of an execute is the block itself, not a packed pair.
    case WM_DDE_EXECUTE: GlobalFree(static_cast<HGLOBAL>(lParam)); break;
    default: break;
    }
    FreeDDElParam(msg, lParam);
    return false;
}

// Starts a new count and refuses while an earlier run is unanswered. Updates are then owed link by
// link, and Arm comes last.
bool AdviseRun::Begin(HWND replyTo, UINT reply)
{
    if (m_running) {
        return false;
    }
    m_replyTo = replyTo;
    m_reply = reply;
    m_running = true;
    m_armed = false;
    m_owed = 0;
    m_acked = 0;
    m_waitedNs.clear();
    return true;
}

// Until this call no answer goes out. If the first link's post fails at once, the owed count falls
// to 0 before the next link has added its share, and the answer would come too early. With nothing
// owed, the answer is posted here.
void AdviseRun::Arm()
{
    m_armed = true;
    MaybeAnswer();
}

void AdviseRun::Acked(std::chrono::steady_clock::duration waited)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
    // The wait is limited to 32 bits, about 4.29 seconds, because two such values share one lParam
    // in the answer.
    m_waitedNs.push_back(static_cast<std::uint32_t>(std::clamp<decltype(ns)>(ns, 0, UINT32_MAX)));
    ++m_acked;
    GiveUp(1);
}

void AdviseRun::GiveUp(long updates)
{
    // The count stops at 0 even if more updates are given up than are owed.
    m_owed -= std::min(updates, m_owed);
    MaybeAnswer();
}

void AdviseRun::MaybeAnswer()
{
    if (!m_running || !m_armed || m_owed > 0) {
        return;
    }
    // Cleared before the answer is posted, so one run gives one answer and Begin may start the
    // next.
    m_running = false;
    std::uint64_t p50 = 0, p99 = 0;
    if (!m_waitedNs.empty()) {
        std::sort(m_waitedNs.begin(), m_waitedNs.end());
        // With 200 waits these are the sorted entries 100 and 198; with one wait both are entry 0.
        // The second index stays below the size for every count above zero.
        p50 = m_waitedNs[m_waitedNs.size() / 2];
        p99 = m_waitedNs[m_waitedNs.size() * 99 / 100];
    }
    PostMessage(m_replyTo, m_reply, static_cast<WPARAM>(m_acked), static_cast<LPARAM>(p50 | (p99 << 32)));
}

AdviseLinks::Link* AdviseLinks::Find(ATOM item, bool create)
{
    long n = itemNumber(GlobalGetAtomName(item), kPrefix);
    if (n < 0) {
        return nullptr;
    }
    auto index = static_cast<std::size_t>(n);
    if (index >= m_links.size()) {
        if (!create) {
            return nullptr;
        }
        // Number 7 in an empty list makes eight slots. Growing may move the links, so a pointer
        // from an earlier call must not be kept across this one.
        m_links.resize(index + 1);
    }
    return &m_links[index];
}

// False means that the message is not for these links. Its atom, block and packing are then
// untouched and still the caller's to deal with.
bool AdviseLinks::Handle(UINT msg, LPARAM lParam)
{
    UINT_PTR low = 0, high = 0;
    switch (msg) {
    case WM_DDE_ADVISE: {
        UnpackDDElParam(msg, lParam, &low, &high);
        Link* link = Find(static_cast<ATOM>(high), true);
        if (!link) {
            return false;
        }
        Block opts;
        // A link needs acknowledged updates, since the acknowledgement triggers the next one, and
        // it sends the data itself, so deferred updates are refused. A second advise on a live
        // link is refused as well.
        bool ok = !link->advised && ReadAdvise(static_cast<HGLOBAL>(low), &opts) && opts.ackReq && !opts.deferUpd &&
                  opts.format == CF_TEXT;
        // The item atom travels back with the answer, so it is not deleted here. On refusal the
        // options block remains the client's.
        PostOrFree(m_me, m_client, WM_DDE_ACK, ReuseDDElParam(lParam, msg, WM_DDE_ACK, ok ? DDE_FACK : 0, high));
        if (ok) {
            GlobalFree(static_cast<HGLOBAL>(low)); // accepted: the options block is ours
            link->advised = true;
        }
        return true;
    }
    case WM_DDE_UNADVISE: {
        UnpackDDElParam(msg, lParam, &low, &high);
        Link* link = high ? Find(static_cast<ATOM>(high), false) : nullptr;
        if (!link) {
            return false;
        }
        bool ok = link->advised;
        // Settles the updates still owed before the link is marked free, so that a run does not
        // wait for them.
        Stop(*link);
        link->advised = false;
        PostOrFree(m_me, m_client, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, ok ? DDE_FACK : 0, high));
        return true;
    }
    case WM_DDE_ACK: {
        UnpackDDElParam(msg, lParam, &low, &high);
        // The name must be read before the atom is deleted below.
        long n = itemNumber(GlobalGetAtomName(static_cast<ATOM>(high)), kPrefix);
        if (n < 0) {
            return false;
        }
        GlobalDeleteAtom(static_cast<ATOM>(high));
        FreeDDElParam(msg, lParam);
        auto index = static_cast<std::size_t>(n);
        if (index >= m_links.size() || !m_links[index].inFlight) {
            return true; // late (after an unadvise) or never asked for
        }
        Link* link = &m_links[index];
        // Cleared before Stop, which would otherwise count this update a second time. If 5 were
        // owed and the first is refused, Stop gives up the 4 left and GiveUp(1) the refused one.
        link->inFlight = false;
        if (m_run) {
            if ((low & DDE_FACK) == 0) {
                Stop(*link); // refused (or busy): the rest of its run would be refused too
                m_run->GiveUp(1);
                return true;
            }
            m_run->Acked(std::chrono::steady_clock::now() - link->sentAt);
        }
        if (link->left > 0) {
            Send(index);
        }
        return true;
    }
    default: return false;
    }
}

// Needs left above 0. The text is the link's running number, which Stop does not reset, so a later
// run counts on.
bool AdviseLinks::Send(std::size_t index)
{
    Link& link = m_links[index];
    --link.left;
    ++link.sent;
    HGLOBAL block = MakeData(std::to_string(link.sent), false, true, true);
    ATOM atom = GlobalAddAtom(std::string(kPrefix) + std::to_string(index));
    // Taken before the post, so the measured wait covers the whole way to the client and back.
    link.sentAt = std::chrono::steady_clock::now();
    if (block && atom) {
        // A failed post has already freed the block and the atom. The branches below deal with the
        // case where just one of the two could be made.
        if (PostOrFree(m_me, m_client, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, block, atom))) {
            link.inFlight = true;
            return true;
        }
    } else if (block) {
        GlobalFree(block);
    } else if (atom) {
        GlobalDeleteAtom(atom);
    }
    if (m_run) {
        // This update is no longer in left and not yet in flight, so Stop would miss it.
        m_run->GiveUp(1);
    }
    Stop(link); // the client is gone or the session is out of room: no more for this item
    return false;
}

void AdviseLinks::Stop(Link& link)
{
    if (m_run) {
        // An update in flight is given up too, because its acknowledgement will be ignored once
        // inFlight is false.
        m_run->GiveUp(link.left + (link.inFlight ? 1 : 0));
    }
    link.left = 0;
    link.inFlight = false;
}

// The caller begins the run before this and arms it afterwards.
void AdviseLinks::Run(long rounds, AdviseRun* run)
{
    m_run = run;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        Link& link = m_links[i];
        if (!link.advised || rounds <= 0) {
            continue;
        }
        link.left += rounds;
        // Owed before the first send, because a send that fails gives its updates up at once.
        run->Owe(rounds);
        // A link with an update in flight goes on by itself when the acknowledgement arrives.
        if (!link.inFlight) {
            Send(i);
        }
    }
}

// Every link gives up what it owes, so an armed run gets its answer even when the conversation
// ends early.
void AdviseLinks::End()
{
    for (auto& link : m_links) {
        Stop(link);
        link.advised = false;
    }
}

} // namespace ddepeer
