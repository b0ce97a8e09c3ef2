/*
 * Implements the telephony functions over one process-wide Core, which records applications,
 * lines, calls and outstanding requests behind a single mutex. A function checks its handles under
 * the lock, then calls the provider with the lock released, because provider threads take the same
 * lock in Reply and State. Those two update the records and queue a message on the owning
 * application; its hidden window then pops the message and runs the callback. An application goes
 * from lineInitialize to lineOpen to lineMakeCall, whose positive result is a request id answered
 * later by LINE_REPLY, and ends with lineShutdown.
 */
#include "platform/tapi/tapi.h"

#include "platform/tapi/modemprovider.h"
#include "platform/tapi/provider.h"
#include "platform/tapi/telephonydata.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unistd.h>

namespace tapi {

namespace {

// Carries only the application handle, in wParam. The message itself waits in App::queue, because
// six values do not fit into wParam and lParam.
constexpr win::UINT kDeliverMessage = win::WM_APP + 0x3A1;
constexpr DWORD kNoDevice = 0xFFFFFFFFu;

// The six arguments of a LINECALLBACK, in the order the window procedure passes them.
struct Message {
    DWORD hDevice, message, instance, p1, p2, p3;
};

// An application from lineInitialize to lineShutdown. PostLocked fills the queue from whatever
// thread reports an event, and the window procedure empties it from the front, so messages arrive
// in the order they were queued.
struct App {
    LINECALLBACK callback = nullptr;
    win::HWND hwnd = 0;
    std::deque<Message> queue;
};

// One successful lineOpen. `instance` is the caller's own value and goes back to it unchanged in
// the messages about this line and its calls.
struct Line {
    HLINEAPP app = 0;
    DWORD device = 0;
    DWORD instance = 0;
};

// A call from the moment lineMakeCall enters it, before the provider has begun to dial. A dropped
// call keeps its record until it is deallocated or its line or application goes.
struct Call {
    HLINE line = 0;
    DWORD device = 0;
    // The last state the provider reported. It starts as IDLE, so a new call does not count as
    // active on the device until the first State event arrives.
    DWORD state = LINECALLSTATE_IDLE;
    bool active = false; // entered as a call of the line (its dial succeeded)
};

// An asynchronous operation waiting for its Reply. The application and instance are copied from
// the line, so the reply can still be delivered after lineClose has removed that line.
struct Request {
    HLINEAPP app = 0;
    DWORD instance = 0;
    HCALL call = 0;
    bool isDial = false;
};

// The shared records and the receiving end of the provider's events. Methods named ...Locked, and
// CheckApp and CheckDevice, expect the caller to hold `mutex`. Reply and State lock it themselves,
// and since it is not recursive, calling a provider with it held could deadlock.
class Core final : public CallEvents {
public:
    std::mutex mutex;
    std::shared_ptr<Provider> chosen;  // installed by SetProvider
    std::shared_ptr<Provider> running; // started while apps exist
    std::vector<DeviceInfo> devices;
    std::map<HLINEAPP, App> apps;
    std::map<HLINE, Line> lines;
    std::map<HCALL, Call> calls;
    std::map<DWORD, Request> requests;
    // Handles and request ids come from counters and are looked up in separate maps. The different
    // starting values also keep line and call handles apart, which both travel in
    // Message::hDevice, for the first 0x10000 lines.
    DWORD nextApp = 0x100, nextLine = 0x10000, nextCall = 0x20000, nextRequest = 1;
    ConfigDialogHook configHook;
    TranslateDialogHook translateHook;

    // Queues a message for the application and wakes its window. Caller holds the mutex.
    void PostLocked(HLINEAPP h, const Message& m)
    {
        // An application that has already shut down is no longer in the map, and its message is
        // dropped.
        auto it = apps.find(h);
        if (it == apps.end())
            return;
        it->second.queue.push_back(m);
        // One post for each queued message, because the window procedure delivers exactly one
        // entry per post.
        win::PostMessage(it->second.hwnd, kDeliverMessage, h, 0);
    }

    // Request ids stay positive: a negative reply code means an error.
    DWORD NextRequestLocked()
    {
        DWORD r = nextRequest++;
        // After 0x7FFFFFFF has been handed out the counter stands at 0x80000000, which would be
        // negative as a LONG, so it restarts at 1. Zero is skipped too, which keeps an id distinct
        // from a plain success result.
        if (nextRequest > 0x7FFFFFFFu)
            nextRequest = 1;
        return r;
    }

    // Tells each open line on the device, whichever application owns it, that the device status is
    // worth reading again. Sent when a call makes the device's activity change, not for every call
    // state.
    void LineDevStateLocked(DWORD device)
    {
        for (const auto& [h, line] : lines)
            if (line.device == device)
                PostLocked(line.app, {h, LINE_LINEDEVSTATE, line.instance, LINEDEVSTATE_OTHER, 0, 0});
    }

    // Finishes a request: settles the call if it was a dial, then queues LINE_REPLY. The call is
    // marked active before the message is queued, so an application that answers the reply with
    // lineGetID gets past the active check in FindCall.
    void Reply(DWORD requestId, LONG result) override
    {
        std::lock_guard lock(mutex);
        auto it = requests.find(requestId);
        if (it == requests.end())
            return;
        // Copied because erasing the entry invalidates the iterator. Erasing it also means that a
        // second Reply for the same id finds nothing and is ignored.
        Request r = it->second;
        requests.erase(it);
        if (r.isDial) {
            auto c = calls.find(r.call);
            // The call may have been deallocated or its line closed while the dial was running.
            // The reply is still posted then, only without a call to update.
            if (c != calls.end()) {
                if (result == 0)
                    c->second.active = true;
                else
                    calls.erase(c); // a failed dial leaves no call behind
            }
        }
        PostLocked(r.app, {0, LINE_REPLY, r.instance, static_cast<DWORD>(requestId), static_cast<DWORD>(result), 0});
    }

    // Records the new state and passes it to the application owning the call's line. Events for a
    // call already removed by lineClose, lineDeallocateCall or lineShutdown stop here, which is
    // what makes those hang-ups silent.
    void State(DWORD callId, DWORD state, DWORD detail) override
    {
        std::lock_guard lock(mutex);
        auto c = calls.find(callId);
        if (c == calls.end())
            return;
        auto l = lines.find(c->second.line);
        if (l == lines.end())
            return;
        bool wasBusy = c->second.state != LINECALLSTATE_IDLE;
        c->second.state = state;
        PostLocked(l->second.app, {callId, LINE_CALLSTATE, l->second.instance, state, detail, 0});
        // Only a change between idle and not idle concerns the other users of the device. For
        // IDLE, CONNECTED, DISCONNECTED, IDLE the lines are told twice, at the first and the last
        // step, and not in between.
        if (wasBusy != (state != LINECALLSTATE_IDLE))
            LineDevStateLocked(c->second.device);
    }

    // Counts the calls of all applications in this process on the device. Calls held by other
    // programs are added separately, from ForeignActiveCalls.
    DWORD ActiveCallsLocked(DWORD device) const
    {
        DWORD n = 0;
        for (const auto& [h, c] : calls)
            if (c.device == device && c.state != LINECALLSTATE_IDLE)
                ++n;
        return n;
    }

    LONG CheckApp(HLINEAPP h) const { return apps.count(h) ? 0 : LINEERR_INVALAPPHANDLE; }
    // Device ids are indexes into `devices`: with two devices, 0 and 1 pass. The list is empty
    // while no provider is running, so then no id passes.
    LONG CheckDevice(DWORD device) const { return device < devices.size() ? 0 : LINEERR_BADDEVICEID; }
};

Core& TheCore()
{
    static Core* core = new Core; // outlives every static that might shut telephony down
    return *core;
}

// Checks with the provider outside the lock.
LONG Refused(Op op, DWORD device)
{
    // The local reference keeps the provider object alive during Check even if lineShutdown resets
    // `running` meanwhile. A result of 0 means the caller may go on.
    std::shared_ptr<Provider> p;
    {
        std::lock_guard lock(TheCore().mutex);
        p = TheCore().running;
    }
    return p ? p->Check(op, device) : LINEERR_UNINITIALIZED;
}

// Returns a shared reference, so the object outlives a lineShutdown on another thread for as long
// as the caller uses it.
std::shared_ptr<Provider> Running()
{
    std::lock_guard lock(TheCore().mutex);
    return TheCore().running;
}

// The device of a line and the running provider, read under the lock so that the provider can be
// asked outside it.
LONG FindLine(HLINE hLine, DWORD& device, std::shared_ptr<Provider>& provider)
{
    Core& core = TheCore();
    std::lock_guard lock(core.mutex);
    auto l = core.lines.find(hLine);
    if (l == core.lines.end())
        return LINEERR_INVALLINEHANDLE;
    // Plain copies leave the function, since the iterator means nothing once the lock is released.
    // Both outputs are left untouched on failure.
    device = l->second.device;
    provider = core.running;
    return 0;
}

// As FindLine, for a call; `activeOnly` refuses a call whose dial has not succeeded.
LONG FindCall(HCALL hCall, bool activeOnly, DWORD& device, std::shared_ptr<Provider>& provider)
{
    Core& core = TheCore();
    std::lock_guard lock(core.mutex);
    auto c = core.calls.find(hCall);
    // lineGetID asks for active calls only, because there is no connection to hand out before the
    // dial has succeeded. lineDrop and lineDeallocateCall pass false, so that a dial still in
    // progress can be ended.
    if (c == core.calls.end() || (activeOnly && !c->second.active))
        return LINEERR_INVALCALLHANDLE;
    device = c->second.device;
    provider = core.running;
    return 0;
}

// Writes a variable-size answer: the fixed part (already filled in `fixed`), then the tail, each
// string located by a (size, offset) pair in the fixed part whose positions are given relative to
// the tail. Fills dwNeededSize and dwUsedSize; the tail is written only when it all fits.
template <class T>
LONG WriteVariable(T* out, T fixed, const std::string& tail,
                   std::initializer_list<std::pair<DWORD T::*, DWORD T::*>> pairs,
                   std::initializer_list<std::pair<DWORD, DWORD>> places)
{
    // A buffer that holds the fixed part but not the tail is still a success, and the caller
    // learns the size to retry with. For a 24-byte T and a 10-byte tail, a total of 34 gets
    // everything; a total of 33 gets the 24 fixed bytes with dwNeededSize 34, dwUsedSize 24 and
    // the pairs zeroed.
    if (!out)
        return LINEERR_INVALPOINTER;
    DWORD total = out->dwTotalSize;
    // Below the fixed size nothing at all is written, not even dwNeededSize.
    if (total < sizeof(T))
        return LINEERR_STRUCTURETOOSMALL;
    // The whole fixed part is copied over the caller's structure below, so its own dwTotalSize has
    // to be carried across first.
    fixed.dwTotalSize = total;
    fixed.dwNeededSize = static_cast<DWORD>(sizeof(T) + tail.size());
    bool fits = fixed.dwNeededSize <= total;
    // `pairs` and `places` are walked in step and must have the same length and order. Note the
    // different order inside them: a pair names (size, offset) fields, a place holds (position,
    // size).
    auto place = places.begin();
    for (const auto& [sizeField, offsetField] : pairs) {
        DWORD size = place->second;
        fixed.*sizeField = fits ? size : 0;
        // Positions in the tail become offsets from the start of the structure: with a 24-byte T,
        // position 5 becomes 29. An empty string gets offset 0 as well as size 0.
        fixed.*offsetField = fits && size ? static_cast<DWORD>(sizeof(T) + place->first) : 0;
        ++place;
    }
    fixed.dwUsedSize = fits ? fixed.dwNeededSize : static_cast<DWORD>(sizeof(T));
    std::memcpy(out, &fixed, sizeof(T));
    if (fits)
        std::memcpy(reinterpret_cast<char*>(out) + sizeof(T), tail.data(), tail.size());
    return 0;
}

// Appends a NUL-terminated string to a tail; returns (position, size) with size 0 for "".
std::pair<DWORD, DWORD> AddString(std::string& tail, const std::string& s)
{
    // Appending "AB" to an empty tail returns (0, 3), and "C" after it returns (3, 2), the NUL
    // being counted in both sizes. An empty string adds no bytes.
    if (s.empty())
        return {0, 0};
    DWORD pos = static_cast<DWORD>(tail.size());
    tail += s;
    tail += '\0';
    return {pos, static_cast<DWORD>(s.size() + 1)};
}

// Adds s to the tail of a structure whose fixed part is Head, and sets its size and offset from the
// structure's start (both 0 for an empty string).
template <class Head>
void SetString(std::string& tail, DWORD& size, DWORD& offset, const std::string& s)
{
    // Head is the structure at the start of the caller's buffer, not the array entry that holds
    // `size` and `offset`. Naming the entry type here would shift the offsets.
    auto [pos, n] = AddString(tail, s);
    size = n;
    offset = n ? static_cast<DWORD>(sizeof(Head) + pos) : 0;
}

// Overwrites bytes that are already in the tail and does not extend it, so the caller must have
// reserved at least `at` + `size` bytes. Copying bytes avoids any demand on the alignment of the
// string's buffer.
void Put(std::string& tail, std::size_t at, const void* data, std::size_t size)
{
    std::memcpy(tail.data() + at, data, size);
}

} // namespace

// Gives the constant's name for an error code, or null for a value outside the table or in its
// gap. The code 0x80000002 becomes index 1 and yields "LINEERR_BADDEVICEID". The text is static,
// so the caller must not free it.
const char* LineErrorName(LONG code)
{
    // The position in the table is the error code minus 0x80000001, so entries must not be
    // reordered or removed. The nullptr holds the place of a number without a name.
    static const char* const kNames[] = {
        "ALLOCATED",
        "BADDEVICEID",
        "BEARERMODEUNAVAIL",
        nullptr,
        "CALLUNAVAIL",
        "COMPLETIONOVERRUN",
        "CONFERENCEFULL",
        "DIALBILLING",
        "DIALDIALTONE",
        "DIALPROMPT",
        "DIALQUIET",
        "INCOMPATIBLEAPIVERSION",
        "INCOMPATIBLEEXTVERSION",
        "INIFILECORRUPT",
        "INUSE",
        "INVALADDRESS",
        "INVALADDRESSID",
        "INVALADDRESSMODE",
        "INVALADDRESSSTATE",
        "INVALAPPHANDLE",
        "INVALAPPNAME",
        "INVALBEARERMODE",
        "INVALCALLCOMPLMODE",
        "INVALCALLHANDLE",
        "INVALCALLPARAMS",
        "INVALCALLPRIVILEGE",
        "INVALCALLSELECT",
        "INVALCALLSTATE",
        "INVALCALLSTATELIST",
        "INVALCARD",
        "INVALCOMPLETIONID",
        "INVALCONFCALLHANDLE",
        "INVALCONSULTCALLHANDLE",
        "INVALCOUNTRYCODE",
        "INVALDEVICECLASS",
        "INVALDEVICEHANDLE",
        "INVALDIALPARAMS",
        "INVALDIGITLIST",
        "INVALDIGITMODE",
        "INVALDIGITS",
        "INVALEXTVERSION",
        "INVALGROUPID",
        "INVALLINEHANDLE",
        "INVALLINESTATE",
        "INVALLOCATION",
        "INVALMEDIALIST",
        "INVALMEDIAMODE",
        "INVALMESSAGEID",
        "INVALMODE",
        "INVALPARAM",
        "INVALPARKID",
        "INVALPARKMODE",
        "INVALPOINTER",
        "INVALPRIVSELECT",
        "INVALRATE",
        "INVALREQUESTMODE",
        "INVALTERMINALID",
        "INVALTERMINALMODE",
        "INVALTIMEOUT",
        "INVALTONE",
        "INVALTONELIST",
        "INVALTONEMODE",
        "INVALTRANSFERMODE",
        "LINEMAPPERFAILED",
        "NOCONFERENCE",
        "NODEVICE",
        "NODRIVER",
        "NOMEM",
        "NOREQUEST",
        "NOTOWNER",
        "NOTREGISTERED",
        "OPERATIONFAILED",
        "OPERATIONUNAVAIL",
        "RATEUNAVAIL",
        "RESOURCEUNAVAIL",
        "REQUESTOVERRUN",
        "STRUCTURETOOSMALL",
        "TARGETNOTFOUND",
        "TARGETSELF",
        "UNINITIALIZED",
        "USERUSERINFOTOOBIG",
        "REINIT",
        "ADDRESSBLOCKED",
        "BILLINGREJECTED",
        "INVALFEATURE",
        "NOMULTIPLEINSTANCE",
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 0x56);
    static std::string full[0x56];
    static std::once_flag once;
    // The full names are built once, even when several threads ask at the same time, and are not
    // changed afterwards, so the returned pointers stay valid.
    std::call_once(once, [] {
        for (int i = 0; i < 0x56; ++i)
            if (kNames[i])
                full[i] = std::string("LINEERR_") + kNames[i];
    });
    // As an unsigned value, 0 and the positive request ids lie below 0x80000001 and get null along
    // with the codes beyond the table.
    DWORD u = static_cast<DWORD>(code);
    if (u < 0x80000001u || u > 0x80000056u)
        return nullptr;
    DWORD index = u - 0x80000001u;
    return kNames[index] ? full[index].c_str() : nullptr;
}

// Checks that a parameter block is complete and that its variable parts lie inside it. `size` is
// the number of bytes the caller vouches for, and the block's own dwTotalSize may not claim more.
LONG CheckCallParams(const void* block, DWORD size)
{
    if (!block || size < sizeof(LINECALLPARAMS))
        return LINEERR_INVALCALLPARAMS;
    LINECALLPARAMS p;
    // Works on a copy, so the block need not be aligned.
    std::memcpy(&p, block, sizeof p);
    if (p.dwTotalSize < sizeof(LINECALLPARAMS) || p.dwTotalSize > size)
        return LINEERR_INVALCALLPARAMS;
    const DWORD pairs[][2] = {
        {p.dwOrigAddressSize, p.dwOrigAddressOffset},   {p.dwDisplayableAddressSize, p.dwDisplayableAddressOffset},
        {p.dwCalledPartySize, p.dwCalledPartyOffset},   {p.dwCommentSize, p.dwCommentOffset},
        {p.dwUserUserInfoSize, p.dwUserUserInfoOffset}, {p.dwHighLevelCompSize, p.dwHighLevelCompOffset},
        {p.dwLowLevelCompSize, p.dwLowLevelCompOffset}, {p.dwDevSpecificSize, p.dwDevSpecificOffset},
    };
    // Fields with size 0 are absent, and their offset is not looked at.
    for (const auto& [s, o] : pairs) {
        if (s == 0)
            continue;
        // The offset is compared with the total first, so the subtraction cannot wrap, whereas
        // adding offset and size could overflow. With a total of 1000 and an offset of 990, size
        // 10 passes and 11 fails. A part may not overlap the fixed structure either.
        if (o < sizeof(LINECALLPARAMS) || o > p.dwTotalSize || s > p.dwTotalSize - o)
            return LINEERR_INVALCALLPARAMS;
    }
    return 0;
}

// Replaces only the choice for later. A provider already held in `running` stays in use until the
// last application shuts down.
void SetProvider(std::shared_ptr<Provider> provider)
{
    std::lock_guard lock(TheCore().mutex);
    TheCore().chosen = std::move(provider);
}

// lineConfigDialogEdit copies the hook under the lock and calls the copy, so replacing it does not
// disturb a dialog that is already open.
void SetConfigDialogHook(ConfigDialogHook hook)
{
    std::lock_guard lock(TheCore().mutex);
    TheCore().configHook = std::move(hook);
}

void SetTranslateDialogHook(TranslateDialogHook hook)
{
    std::lock_guard lock(TheCore().mutex);
    TheCore().translateHook = std::move(hook);
}

// Variables that are set but empty count as unset. QB_TAPI_DIR is used as it stands, without the
// quorbus/tapi suffix, and with no HOME the path becomes relative to the working directory.
std::string ConfigDir()
{
    if (const char* d = std::getenv("QB_TAPI_DIR"); d && *d)
        return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/quorbus/tapi";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/quorbus/tapi";
}

// Registers an application, starting the provider first if none is running. The application enters
// the map last, once its window exists, because PostLocked needs the window handle. The two
// outputs are written only on success.
LONG lineInitialize(HLINEAPP* lphLineApp, LINECALLBACK callback, const char* appName, DWORD* lpdwNumDevs)
{
    if (!lphLineApp || !lpdwNumDevs || !callback)
        return LINEERR_INVALPOINTER;
    if (!appName)
        return LINEERR_INVALAPPNAME;
    Core& core = TheCore();
    std::shared_ptr<Provider> start;
    {
        std::lock_guard lock(core.mutex);
        if (!core.running)
            start = core.chosen ? core.chosen : std::make_shared<ModemProvider>(ConfigDir());
    }
    if (start) {
        // Check, Start and Devices run without the lock, since Start may already produce events
        // that need it. `running` is set only after Start succeeds, so a failure up to here leaves
        // the core as it was.
        if (LONG r = start->Check(Op::Initialize, kNoDevice))
            return r;
        if (LONG r = start->Start(&core))
            return r;
        std::vector<DeviceInfo> devices = start->Devices();
        std::lock_guard lock(core.mutex);
        core.running = start;
        core.devices = std::move(devices);
    }
    HLINEAPP h;
    {
        std::lock_guard lock(core.mutex);
        h = core.nextApp++;
    }
    // The window is only a way onto the application's message loop: events come from provider
    // threads, and the callback runs when this window's messages are dispatched.
    win::HWND hwnd = win::CreateWindow("TapiMessageWindow", appName, win::WS_DISABLED, 0, 0, 0, 0, win::HWND_DESKTOP,
                                       [](win::HWND w, win::UINT msg, win::WPARAM wp, win::LPARAM lp) -> win::LRESULT {
                                           // Clients post WM_CLOSE to every top-level window of
                                           // the server's thread; only the main frame acts on it.
                                           if (msg == win::WM_CLOSE)
                                               return 0;
                                           if (msg != kDeliverMessage)
                                               return win::DefWindowProc(w, msg, wp, lp);
                                           LINECALLBACK cb = nullptr;
                                           Message m{};
                                           {
                                               Core& c = TheCore();
                                               std::lock_guard lock(c.mutex);
                                               auto it = c.apps.find(static_cast<HLINEAPP>(wp));
                                               // A post can outlive its application or its queue
                                               // entry, for example after lineShutdown, and is then
                                               // ignored.
                                               if (it == c.apps.end() || it->second.queue.empty())
                                                   return 0;
                                               cb = it->second.callback;
                                               m = it->second.queue.front();
                                               it->second.queue.pop_front();
                                           }
                                           // The message has been copied and popped and the lock
                                           // released before this call, so the callback may itself
                                           // use the line functions, which take the same lock.
                                           cb(m.hDevice, m.message, m.instance, m.p1, m.p2, m.p3);
                                           return 0;
                                       });
    if (!hwnd) {
        bool unused = false;
        {
            std::lock_guard lock(core.mutex);
            // The provider is taken down only if this very call started it and no other
            // application has registered in the meantime.
            if (core.apps.empty() && start) {
                // nothing else uses the provider we just started
                core.running.reset();
                core.devices.clear();
                unused = true;
            }
        }
        // Stopped outside the lock, because Stop may join threads that are waiting for the mutex
        // in Reply or State.
        if (unused)
            start->Stop();
        return LINEERR_NOMEM;
    }
    std::lock_guard lock(core.mutex);
    core.apps[h] = App{callback, hwnd, {}};
    *lphLineApp = h;
    *lpdwNumDevs = static_cast<DWORD>(core.devices.size());
    return 0;
}

// Ends an application together with its lines, calls and requests, and stops the provider when it
// was the last one. The records go first and the provider is told afterwards, so events caused by
// the hang-up find nothing and no callback follows.
LONG lineShutdown(HLINEAPP hLineApp)
{
    Core& core = TheCore();
    std::vector<HCALL> toRelease;
    std::shared_ptr<Provider> provider, stop;
    win::HWND hwnd = 0;
    {
        std::lock_guard lock(core.mutex);
        if (LONG r = core.CheckApp(hLineApp))
            return r;
        provider = core.running;
    }
    // Asked before anything is removed, so a refusal leaves the application fully usable.
    if (LONG r = provider->Check(Op::Shutdown, kNoDevice))
        return r;
    {
        std::lock_guard lock(core.mutex);
        for (auto l = core.lines.begin(); l != core.lines.end();) {
            if (l->second.app == hLineApp) {
                for (auto c = core.calls.begin(); c != core.calls.end();) {
                    if (c->second.line == l->first) {
                        toRelease.push_back(c->first);
                        c = core.calls.erase(c);
                    } else {
                        ++c;
                    }
                }
                l = core.lines.erase(l);
            } else {
                ++l;
            }
        }
        // Without this, the replies to dials cut short by Release would still find their requests.
        for (auto r = core.requests.begin(); r != core.requests.end();)
            r = r->second.app == hLineApp ? core.requests.erase(r) : std::next(r);
        hwnd = core.apps[hLineApp].hwnd;
        core.apps.erase(hLineApp);
        // Clearing `running` and `devices` under the lock makes the next lineInitialize start a
        // provider afresh. The local `stop` keeps the old one alive until it has been stopped.
        if (core.apps.empty()) {
            stop = core.running;
            core.running.reset();
            core.devices.clear();
        }
    }
    // Release may wait for a thread that is itself waiting for the mutex in Reply or State, so the
    // lock must be free here. The calls are released before the provider is stopped.
    for (HCALL c : toRelease)
        provider->Release(c);
    if (stop)
        stop->Stop();
    win::DestroyWindow(hwnd);
    return 0;
}

// There is just one version to agree on, so the caller's range from lowVersion to highVersion has
// to include kApiVersion. The extension id is set to 0.
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD deviceId, DWORD lowVersion, DWORD highVersion,
                             DWORD* lpdwApiVersion, DWORD* lpdwExtensionId)
{
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
        if (LONG r = TheCore().CheckDevice(deviceId))
            return r;
    }
    if (!lpdwApiVersion || !lpdwExtensionId)
        return LINEERR_INVALPOINTER;
    if (LONG r = Refused(Op::Negotiate, deviceId))
        return r;
    if (lowVersion > kApiVersion || highVersion < kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *lpdwApiVersion = kApiVersion;
    *lpdwExtensionId = 0;
    return 0;
}

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, DWORD /*extVersion*/, LINEDEVCAPS* caps)
{
    DeviceInfo info;
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
        if (LONG r = TheCore().CheckDevice(deviceId))
            return r;
        // Copied under the lock, because lineShutdown may clear the list while the answer is being
        // built.
        info = TheCore().devices[deviceId];
    }
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (LONG r = Refused(Op::GetDevCaps, deviceId))
        return r;
    LINEDEVCAPS f{};
    std::string tail;
    // The order of these strings in the tail is free, but the two lists given to WriteVariable
    // below must name them in the same order as each other.
    auto provider = AddString(tail, info.providerInfo);
    auto name = AddString(tail, info.name);
    f.dwPermanentLineID = deviceId;
    f.dwStringFormat = info.stringFormat;
    f.dwNumAddresses = 1;
    f.dwMaxRate = info.maxRate;
    f.dwBearerModes = info.bearerModes;
    f.dwMediaModes = info.mediaModes;
    f.dwLineFeatures = info.lineFeatures;
    return WriteVariable(caps, f, tail,
                         {{&LINEDEVCAPS::dwProviderInfoSize, &LINEDEVCAPS::dwProviderInfoOffset},
                          {&LINEDEVCAPS::dwLineNameSize, &LINEDEVCAPS::dwLineNameOffset}},
                         {provider, name});
}

namespace {

// The match is exact and case-sensitive, and a null class is refused.
bool IsConfigClass(const char* deviceClass)
{
    return deviceClass && (std::strcmp(deviceClass, "tapi/line") == 0 ||
                           std::strcmp(deviceClass, "comm/datamodem") == 0 || std::strcmp(deviceClass, "comm") == 0);
}

// Returns raw bytes with no NUL added. An empty block is a success with size and offset 0.
LONG WriteBlob(VARSTRING* out, const std::vector<std::uint8_t>& data)
{
    VARSTRING f{};
    f.dwStringFormat = STRINGFORMAT_BINARY;
    std::string tail(data.begin(), data.end());
    return WriteVariable(out, f, tail, {{&VARSTRING::dwStringSize, &VARSTRING::dwStringOffset}},
                         {{0, static_cast<DWORD>(data.size())}});
}

// For the functions that take no application handle. Looking at `running` first separates "not
// initialised" from a bad device id, which the empty device list alone could not do.
LONG DeviceOnly(DWORD deviceId)
{
    std::lock_guard lock(TheCore().mutex);
    if (!TheCore().running)
        return LINEERR_UNINITIALIZED;
    return TheCore().CheckDevice(deviceId);
}

} // namespace

// The buffer is examined only when the answer is written. One too short for the block gets
// dwNeededSize and result 0, so the caller has to compare the sizes before using the data.
LONG lineGetDevConfig(DWORD deviceId, VARSTRING* config, const char* deviceClass)
{
    if (LONG r = DeviceOnly(deviceId))
        return r;
    if (!IsConfigClass(deviceClass))
        return LINEERR_INVALDEVICECLASS;
    if (LONG r = Refused(Op::GetDevConfig, deviceId))
        return r;
    std::vector<std::uint8_t> data;
    if (LONG r = Running()->GetConfig(deviceId, data))
        return r;
    return WriteBlob(config, data);
}

// A null pointer is accepted with size 0 and reaches the provider as an empty block. Whether the
// contents are usable is for the provider's SetConfig to decide.
LONG lineSetDevConfig(DWORD deviceId, const void* config, DWORD size, const char* deviceClass)
{
    if (LONG r = DeviceOnly(deviceId))
        return r;
    if (!IsConfigClass(deviceClass))
        return LINEERR_INVALDEVICECLASS;
    if (!config && size)
        return LINEERR_INVALPOINTER;
    if (LONG r = Refused(Op::SetDevConfig, deviceId))
        return r;
    const auto* p = static_cast<const std::uint8_t*>(config);
    return Running()->SetConfig(deviceId, std::vector<std::uint8_t>(p, p + size));
}

// Lets the user edit a configuration block and returns the result to the caller. Nothing is
// applied to the device here: the edited block takes effect only when it is passed to
// lineSetDevConfig.
LONG lineConfigDialogEdit(DWORD deviceId, HWND owner, const char* deviceClass, const void* configIn, DWORD sizeIn,
                          VARSTRING* configOut)
{
    if (LONG r = DeviceOnly(deviceId))
        return r;
    if (!IsConfigClass(deviceClass))
        return LINEERR_INVALDEVICECLASS;
    if ((!configIn && sizeIn) || !configOut)
        return LINEERR_INVALPOINTER;
    if (LONG r = Refused(Op::ConfigDialog, deviceId))
        return r;
    ConfigDialogHook hook;
    {
        std::lock_guard lock(TheCore().mutex);
        hook = TheCore().configHook;
    }
    if (!hook)
        return LINEERR_OPERATIONUNAVAIL;
    const auto* p = static_cast<const std::uint8_t*>(configIn);
    std::vector<std::uint8_t> out;
    // The hook runs without the lock, so calls and messages carry on while the dialog is open. Its
    // non-zero result becomes the function's result, and configOut is then left alone.
    if (LONG r = hook(deviceId, owner, std::vector<std::uint8_t>(p, p + sizeIn), out))
        return r;
    return WriteBlob(configOut, out);
}

// The missing hook is reported only after the version and the provider have been checked.
// `address` goes to the hook as given, null included.
LONG lineTranslateDialog(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, HWND owner, const char* address)
{
    TranslateDialogHook hook;
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
        if (LONG r = TheCore().CheckDevice(deviceId))
            return r;
        hook = TheCore().translateHook;
    }
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (LONG r = Refused(Op::TranslateDialog, deviceId))
        return r;
    if (!hook)
        return LINEERR_OPERATIONUNAVAIL;
    return hook(deviceId, owner, address);
}

LONG lineGetIcon(DWORD deviceId, const char* deviceClass, HICON* icon)
{
    if (LONG r = DeviceOnly(deviceId))
        return r;
    if (!icon)
        return LINEERR_INVALPOINTER;
    // More lenient than the configuration functions: the class may be null, and upper-case "COMM"
    // is accepted as well.
    if (deviceClass && !IsConfigClass(deviceClass) && std::strcmp(deviceClass, "COMM") != 0)
        return LINEERR_INVALDEVICECLASS;
    if (LONG r = Refused(Op::GetIcon, deviceId))
        return r;
    *icon = 1; // the modem picture; the window layer draws it
    return 0;
}

// Lists one country, or all of them for countryId 0. The answer holds the fixed part, then an
// array of entries, then the strings the entries point to.
LONG lineGetCountry(DWORD countryId, DWORD apiVersion, LINECOUNTRYLIST* list)
{
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    // The country list comes from the settings, not from a device, so it can be read before any
    // lineInitialize. Any other refusal still counts.
    if (LONG r = Refused(Op::GetCountry, kNoDevice); r && r != LINEERR_UNINITIALIZED)
        return r;
    TelephonyData data;
    if (LONG r = LoadTelephonyData(ConfigDir(), data))
        return r;
    std::vector<const Country*> chosen;
    for (const Country& c : data.countries)
        if (countryId == 0 || c.id == countryId)
            chosen.push_back(&c);
    if (chosen.empty())
        return LINEERR_INVALCOUNTRYCODE;
    // Room for the entry array is reserved at the front so that string positions are final as soon
    // as they are added. The entries are filled in a separate vector, because appending to the
    // tail may move its buffer. With two countries, the first name starts right behind two
    // entries.
    std::string tail(chosen.size() * sizeof(LINECOUNTRYENTRY), '\0');
    std::vector<LINECOUNTRYENTRY> entries(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Country& c = *chosen[i];
        LINECOUNTRYENTRY& e = entries[i];
        e.dwCountryID = c.id;
        e.dwCountryCode = c.code;
        // Links each entry to the one after it in this answer, and 0 ends the chain. A query that
        // selects a single country therefore gets 0.
        e.dwNextCountryID = i + 1 < chosen.size() ? chosen[i + 1]->id : 0;
        SetString<LINECOUNTRYLIST>(tail, e.dwCountryNameSize, e.dwCountryNameOffset, c.name);
        SetString<LINECOUNTRYLIST>(tail, e.dwSameAreaRuleSize, e.dwSameAreaRuleOffset, c.sameAreaRule);
        SetString<LINECOUNTRYLIST>(tail, e.dwLongDistanceRuleSize, e.dwLongDistanceRuleOffset, c.longDistanceRule);
        SetString<LINECOUNTRYLIST>(tail, e.dwInternationalRuleSize, e.dwInternationalRuleOffset, c.internationalRule);
    }
    Put(tail, 0, entries.data(), entries.size() * sizeof(LINECOUNTRYENTRY));
    LINECOUNTRYLIST f{};
    f.dwNumCountries = static_cast<DWORD>(chosen.size());
    LONG r = WriteVariable(list, f, tail,
                           {{&LINECOUNTRYLIST::dwCountryListSize, &LINECOUNTRYLIST::dwCountryListOffset}},
                           {{0, static_cast<DWORD>(entries.size() * sizeof(LINECOUNTRYENTRY))}});
    // WriteVariable zeroes the size and offset when the tail does not fit but knows nothing of the
    // count. Left as it was, the count would send the caller through entries that are not there.
    if (r == 0 && list->dwCountryListSize == 0)
        list->dwNumCountries = 0; // nothing of the list was written
    return r;
}

// Builds its answer like lineGetCountry, with the entries first and their strings behind them, but
// needs an initialised application.
LONG lineGetTranslateCaps(HLINEAPP hLineApp, DWORD apiVersion, LINETRANSLATECAPS* caps)
{
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
    }
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (LONG r = Refused(Op::GetTranslateCaps, kNoDevice))
        return r;
    TelephonyData data;
    if (LONG r = LoadTelephonyData(ConfigDir(), data))
        return r;
    std::string tail(data.locations.size() * sizeof(LINELOCATIONENTRY), '\0');
    std::vector<LINELOCATIONENTRY> entries(data.locations.size());
    for (std::size_t i = 0; i < data.locations.size(); ++i) {
        const Location& l = data.locations[i];
        LINELOCATIONENTRY& e = entries[i];
        e.dwPermanentLocationID = l.id;
        e.dwCountryCode = l.countryCode;
        e.dwCountryID = l.countryId;
        e.dwOptions = l.options;
        // The offsets count from the start of LINETRANSLATECAPS, not from the entry, hence the
        // template argument.
        SetString<LINETRANSLATECAPS>(tail, e.dwLocationNameSize, e.dwLocationNameOffset, l.name);
        SetString<LINETRANSLATECAPS>(tail, e.dwCityCodeSize, e.dwCityCodeOffset, l.cityCode);
        SetString<LINETRANSLATECAPS>(tail, e.dwLocalAccessCodeSize, e.dwLocalAccessCodeOffset, l.localAccess);
        SetString<LINETRANSLATECAPS>(tail, e.dwLongDistanceAccessCodeSize, e.dwLongDistanceAccessCodeOffset,
                                     l.longDistanceAccess);
        SetString<LINETRANSLATECAPS>(tail, e.dwTollPrefixListSize, e.dwTollPrefixListOffset, l.tollPrefixes);
        SetString<LINETRANSLATECAPS>(tail, e.dwCancelCallWaitingSize, e.dwCancelCallWaitingOffset, l.cancelCallWaiting);
    }
    Put(tail, 0, entries.data(), entries.size() * sizeof(LINELOCATIONENTRY));
    LINETRANSLATECAPS f{};
    f.dwNumLocations = static_cast<DWORD>(entries.size());
    // Belongs to the fixed part, so the caller gets it even when the buffer is too short for the
    // list.
    f.dwCurrentLocationID = data.currentLocation;
    LONG r = WriteVariable(caps, f, tail,
                           {{&LINETRANSLATECAPS::dwLocationListSize, &LINETRANSLATECAPS::dwLocationListOffset}},
                           {{0, static_cast<DWORD>(entries.size() * sizeof(LINELOCATIONENTRY))}});
    if (r == 0 && caps->dwLocationListSize == 0)
        caps->dwNumLocations = 0;
    return r;
}

// Stores the choice in the settings folder rather than in the core. The data is loaded afresh by
// each function that needs it, so no cached copy has to be updated here.
LONG lineSetCurrentLocation(HLINEAPP hLineApp, DWORD locationId)
{
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
    }
    if (LONG r = Refused(Op::SetCurrentLocation, kNoDevice))
        return r;
    TelephonyData data;
    if (LONG r = LoadTelephonyData(ConfigDir(), data))
        return r;
    if (LONG r = StoreCurrentLocation(ConfigDir(), data, locationId))
        return r;
    // Every application hears of it, as when the dialling properties change.
    std::lock_guard lock(TheCore().mutex);
    // Reached only after the choice has been stored. The caller's own application is told too,
    // with instance 0 because the message concerns no particular line.
    for (auto& [h, app] : TheCore().apps)
        TheCore().PostLocked(h, {0, LINE_LINEDEVSTATE, 0, LINEDEVSTATE_TRANSLATECHANGE, 0, 0});
    return 0;
}

// Turns a canonical number into the string to dial and the string to show, by the rules in the
// telephony data. The device is only checked; it does not influence the translation.
LONG lineTranslateAddress(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, const char* canonical, DWORD /*card*/,
                          DWORD options, LINETRANSLATEOUTPUT* output)
{
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
        if (LONG r = TheCore().CheckDevice(deviceId))
            return r;
    }
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (!canonical)
        return LINEERR_INVALPOINTER;
    if (LONG r = Refused(Op::TranslateAddress, deviceId))
        return r;
    TelephonyData data;
    if (LONG r = LoadTelephonyData(ConfigDir(), data))
        return r;
    Translation t;
    if (LONG r = TranslateCanonical(data, canonical, options, t))
        return r;
    std::string tail;
    auto dial = AddString(tail, t.dialable);
    auto disp = AddString(tail, t.displayable);
    LINETRANSLATEOUTPUT f{};
    f.dwCurrentCountry = t.currentCountry;
    f.dwDestCountry = t.destCountry;
    return WriteVariable(output, f, tail,
                         {{&LINETRANSLATEOUTPUT::dwDialableStringSize, &LINETRANSLATEOUTPUT::dwDialableStringOffset},
                          {&LINETRANSLATEOUTPUT::dwDisplayableStringSize,
                           &LINETRANSLATEOUTPUT::dwDisplayableStringOffset}},
                         {dial, disp});
}

LONG lineRegisterRequestRecipient(HLINEAPP hLineApp, DWORD /*instance*/, DWORD requestMode, DWORD /*enable*/)
{
    std::lock_guard lock(TheCore().mutex);
    if (LONG r = TheCore().CheckApp(hLineApp))
        return r;
    // No other program hands us calls to make; registering is accepted and has no effect.
    return requestMode == LINEREQUESTMODE_MAKECALL ? 0 : LINEERR_INVALREQUESTMODE;
}

// Adds a line handle without touching the device beyond the provider's Check. A device may be
// opened several times, and each open has its own handle, instance and messages.
LONG lineOpen(HLINEAPP hLineApp, DWORD deviceId, HLINE* lphLine, DWORD apiVersion, DWORD /*extVersion*/,
              DWORD callbackInstance, DWORD privileges, DWORD /*mediaModes*/, const LINECALLPARAMS* /*params*/)
{
    {
        std::lock_guard lock(TheCore().mutex);
        if (LONG r = TheCore().CheckApp(hLineApp))
            return r;
        if (LONG r = TheCore().CheckDevice(deviceId))
            return r;
    }
    if (!lphLine)
        return LINEERR_INVALPOINTER;
    if (apiVersion != kApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (privileges != LINECALLPRIVILEGE_NONE)
        return LINEERR_INVALPARAM; // nobody answers incoming calls here
    if (LONG r = Refused(Op::Open, deviceId))
        return r;
    std::lock_guard lock(TheCore().mutex);
    HLINE h = TheCore().nextLine++;
    TheCore().lines[h] = Line{hLineApp, deviceId, callbackInstance};
    *lphLine = h;
    return 0;
}

// Closes a line and hangs up its calls. The application gets no IDLE for them, as their records
// are gone before Release, but a dial still outstanding gets its LINE_REPLY because its request is
// kept.
LONG lineClose(HLINE hLine)
{
    std::vector<HCALL> toRelease;
    std::shared_ptr<Provider> provider;
    DWORD device;
    if (LONG r = FindLine(hLine, device, provider))
        return r;
    if (LONG r = provider->Check(Op::Close, device))
        return r;
    {
        std::lock_guard lock(TheCore().mutex);
        Core& core = TheCore();
        bool anyBusy = false;
        for (auto c = core.calls.begin(); c != core.calls.end();) {
            if (c->second.line == hLine) {
                // Calls already idle do not change the device's activity, so closing a line that
                // has only those tells nobody.
                anyBusy |= c->second.state != LINECALLSTATE_IDLE;
                toRelease.push_back(c->first);
                c = core.calls.erase(c);
            } else {
                ++c;
            }
        }
        // Removed before the notification, so the closing line gets no message while other lines
        // on the device do.
        core.lines.erase(hLine);
        if (anyBusy)
            core.LineDevStateLocked(device);
    }
    // Outside the lock, as in lineShutdown, because Release may wait for a thread that needs it.
    for (HCALL c : toRelease)
        provider->Release(c);
    return 0;
}

LONG lineGetLineDevStatus(HLINE hLine, LINEDEVSTATUS* status)
{
    DWORD device, opens = 0, active;
    std::shared_ptr<Provider> provider;
    {
        std::lock_guard lock(TheCore().mutex);
        Core& core = TheCore();
        auto l = core.lines.find(hLine);
        if (l == core.lines.end())
            return LINEERR_INVALLINEHANDLE;
        device = l->second.device;
        for (const auto& [h, line] : core.lines)
            opens += line.device == device;
        active = core.ActiveCallsLocked(device);
        provider = core.running;
    }
    if (LONG r = provider->Check(Op::GetLineDevStatus, device))
        return r;
    // Asked outside the lock, as with other provider calls. A port held by another program thus
    // makes the device look busy here too.
    active += provider->ForeignActiveCalls(device);
    LINEDEVSTATUS f{};
    f.dwNumOpens = opens;
    f.dwNumActiveCalls = active;
    // A single active call, ours or foreign, withdraws the offer to make another.
    f.dwLineFeatures = active ? 0 : LINEFEATURE_MAKECALL;
    return WriteVariable(status, f, std::string(), {}, {});
}

// Starts a dial and returns at once with a positive request id, or a negative error. Whether the
// dial succeeded comes later in LINE_REPLY carrying that id, and the call's progress in
// LINE_CALLSTATE.
LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* destAddress, DWORD /*countryCode*/,
                  const LINECALLPARAMS* params)
{
    Core& core = TheCore();
    DWORD device;
    std::shared_ptr<Provider> provider;
    if (LONG r = FindLine(hLine, device, provider))
        return r;
    if (!lphCall || !destAddress)
        return LINEERR_INVALPOINTER;
    LINECALLPARAMS p{};
    if (params) {
        if (LONG r = CheckCallParams(params, params->dwTotalSize))
            return r;
        // Copies the fixed part only. The strings behind it are not passed on, so a provider must
        // not follow the offsets.
        std::memcpy(&p, params, sizeof p);
    } else {
        p.dwTotalSize = sizeof p;
        p.dwBearerMode = LINEBEARERMODE_VOICE;
        p.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
        p.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    }
    if (LONG r = provider->Check(Op::MakeCall, device))
        return r;
    HCALL h;
    DWORD request;
    {
        std::lock_guard lock(core.mutex);
        // Looked up a second time because the lock was free during Check and the line may have
        // been closed since.
        auto l = core.lines.find(hLine);
        if (l == core.lines.end())
            return LINEERR_INVALLINEHANDLE;
        h = core.nextCall++;
        request = core.NextRequestLocked();
        // Call and request are entered before the provider hears of them: its worker may Reply
        // before MakeCall even returns, and a reply to an unknown id would be lost.
        core.calls[h] = Call{hLine, device, LINECALLSTATE_IDLE, false};
        core.requests[request] = Request{l->second.app, l->second.instance, h, true};
    }
    // On an immediate refusal the provider reports nothing, so both records are withdrawn here and
    // no LINE_REPLY follows.
    if (LONG r = provider->MakeCall(h, request, device, destAddress, p)) {
        std::lock_guard lock(core.mutex);
        core.calls.erase(h);
        core.requests.erase(request);
        return r;
    }
    *lphCall = h;
    return static_cast<LONG>(request);
}

// Hangs up asynchronously: the provider reports IDLE if the call was not idle, then the reply. The
// handle stays valid until lineDeallocateCall or the closing of the line.
LONG lineDrop(HCALL hCall, const char* /*userUserInfo*/, DWORD /*size*/)
{
    Core& core = TheCore();
    DWORD request, device;
    std::shared_ptr<Provider> provider;
    if (LONG r = FindCall(hCall, false, device, provider))
        return r;
    if (LONG r = provider->Check(Op::Drop, device))
        return r;
    {
        std::lock_guard lock(core.mutex);
        auto c = core.calls.find(hCall);
        if (c == core.calls.end())
            return LINEERR_INVALCALLHANDLE;
        auto l = core.lines.find(c->second.line);
        if (l == core.lines.end())
            return LINEERR_INVALCALLHANDLE;
        request = core.NextRequestLocked();
        // Not marked as a dial, so its Reply leaves the call record alone. It must be in place
        // before Drop, which may reply straight away.
        core.requests[request] = Request{l->second.app, l->second.instance, hCall, false};
    }
    provider->Drop(hCall, request);
    return static_cast<LONG>(request);
}

// Forgets a call in whatever state it is, hanging up if necessary. The record is erased before
// Release, so the owner sees no IDLE for it.
LONG lineDeallocateCall(HCALL hCall)
{
    Core& core = TheCore();
    std::shared_ptr<Provider> provider;
    DWORD device;
    if (LONG r = FindCall(hCall, false, device, provider))
        return r;
    if (LONG r = provider->Check(Op::DeallocateCall, device))
        return r;
    {
        std::lock_guard lock(core.mutex);
        auto c = core.calls.find(hCall);
        if (c == core.calls.end())
            return LINEERR_INVALCALLHANDLE;
        bool busy = c->second.state != LINECALLSTATE_IDLE;
        core.calls.erase(c);
        // State can no longer report the end of this call, so the change in the device's activity
        // is announced here.
        if (busy)
            core.LineDevStateLocked(device);
    }
    provider->Release(hCall);
    return 0;
}

// Hands the application a descriptor of the connected port, followed by the port's name. For
// "/dev/ttyS1" the data is 4 bytes of descriptor, 10 of name and a NUL, 15 in all. The descriptor
// is a duplicate that the caller must close.
LONG lineGetID(HLINE /*hLine*/, DWORD /*addressId*/, HCALL hCall, DWORD select, VARSTRING* deviceId,
               const char* deviceClass)
{
    if (select != LINECALLSELECT_CALL)
        return LINEERR_INVALCALLSELECT;
    if (!deviceClass || std::strcmp(deviceClass, "comm/datamodem") != 0)
        return LINEERR_INVALDEVICECLASS;
    if (!deviceId)
        return LINEERR_INVALPOINTER;
    // Tested before the provider is asked, so that no descriptor is duplicated for a buffer that
    // could not even report the needed size.
    if (deviceId->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    DWORD device;
    std::shared_ptr<Provider> provider;
    if (LONG r = FindCall(hCall, true, device, provider))
        return r;
    if (LONG r = provider->Check(Op::GetID, device))
        return r;
    // A buffer too short for the answer gets the needed size and no descriptor.
    std::string name;
    std::string tail(sizeof(DWORD), '\0');
    int fd = provider->PortDescriptor(hCall, name);
    if (fd < 0)
        return LINEERR_INVALCALLSTATE;
    tail += name;
    tail += '\0';
    // The same test as in WriteVariable, which writes the tail only when it fits. Otherwise the
    // caller would never see the descriptor, and it would stay open.
    if (sizeof(VARSTRING) + tail.size() > deviceId->dwTotalSize) {
        ::close(fd);
    } else {
        DWORD handle = static_cast<DWORD>(fd);
        Put(tail, 0, &handle, sizeof handle);
    }
    VARSTRING f{};
    f.dwStringFormat = STRINGFORMAT_BINARY;
    return WriteVariable(deviceId, f, tail, {{&VARSTRING::dwStringSize, &VARSTRING::dwStringOffset}},
                         {{0, static_cast<DWORD>(tail.size())}});
}

} // namespace tapi
