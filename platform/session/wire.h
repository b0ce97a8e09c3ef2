#pragma once

// The broker's frames. Each frame is a 32-bit little-endian body length, then the body: one type
// byte, a 32-bit request id, and the type's fields (little-endian integers; texts and byte strings
// as a 32-bit length and the bytes). A reply carries the id of its request.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// Largest body accepted: a block of the largest size plus its fields.
inline constexpr std::uint32_t kMaxFrame = 16u * 1024u * 1024u + 64u;
inline constexpr std::uint32_t kMinFrame = 5;

enum class Op : std::uint8_t {
    // client -> broker
    Hello = 1,        // u32 pid                           -> Ok (u32 uid of the broker, u64 arena size: 0 = none;
                      //                                      the arena's descriptor rides on the answer)
    AllocHandles = 2, //                                   -> Handles (u32 first, u32 count)
    Publish = 3,      // window record                     -> Ok (u32 1)
    Withdraw = 4,     // u32 hwnd                          -> Ok (u32 1/0)
    Lookup = 5,       // u32 hwnd                          -> Window (u8 found, record)
    TopLevel = 6,     // [u64 after]                       -> Windows (u32 n, records, u64 resume: 0 = last page)
    Post = 7,         // u32 hwnd, u32 msg, u64 wp, i64 lp -> Ok (u32 1/0)
    Send = 8,         // u32 hwnd, u32 msg, u64 wp, i64 lp [, u32 flags] -> SendDone (u8 ok, i64 result), later
    Reply = 9,        // u32 token, i64 result [, u8 handled] (no reply)
    AtomAdd = 10,     // text                              -> Ok (u32 atom, 0 = refused)
    AtomFind = 11,    // text                              -> Ok (u32 atom)
    AtomName = 12,    // u32 atom                          -> Text (u8 found, text)
    AtomDelete = 13,  // u32 atom                          -> Ok (u32 1/0)
    MemAlloc = 14,    // u32 flags, u32 size               -> Ok (u32 handle, 0 = refused)
    MemRead = 15,     // u32 handle                        -> Bytes (u8 found, bytes)
    MemWrite = 16,    // u32 handle, bytes                 -> Ok (u32 1/0)
    MemFree = 17,     // u32 handle                        -> Ok (u32 1/0)
    MemSize = 18,     // u32 handle                        -> Ok (u32 size)
    Stats = 19,       //                                   -> Counts (u32 atoms, blocks, windows, clients)
    // broker -> client
    Ok = 64,
    Handles = 65,
    Window = 66,
    Windows = 67,
    SendDone = 68,
    Text = 69,
    Bytes = 70,
    Counts = 71,
    DeliverPost = 72, // u32 hwnd, u32 msg, u64 wp, i64 lp
    DeliverSend = 73, // u32 token, u32 hwnd, u32 msg, u64 wp, i64 lp, u32 flags
    Error = 74,       // u32 code, text: the request was refused as malformed
    WindowGone = 75,  // u32 hwnd: a window of another client went away
};

// Error codes of Op::Error.
enum class Fault : std::uint32_t {
    UnknownOp = 1,
    ShortFrame = 2,
    BadLength = 3,
    NotHello = 4,
    NotYours = 5,  // a window handle the broker gave another client, or none
    OverQuota = 6, // the client holds as many windows as one client may
};

// Flags of Op::Send.
inline constexpr std::uint32_t kSendAbortIfHung = 0x0002;

struct WindowRecord {
    std::uint32_t hwnd = 0;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    std::uint32_t style = 0;
    std::uint32_t parent = 0;
    std::string className;
    std::string title;
};

class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    explicit Writer(Op op, std::uint32_t id = 0);
    Writer& U8(std::uint8_t v);
    Writer& U32(std::uint32_t v);
    Writer& U64(std::uint64_t v);
    Writer& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
    Writer& Str(std::string_view s);
    Writer& Blob(const std::uint8_t* p, std::size_t n);
    Writer& Record(const WindowRecord& r);
    // The whole frame, length prefix included.
    const std::vector<std::uint8_t>& Frame();

private:
    std::vector<std::uint8_t> m_buf;
};

// Reads one body. Every read past the end throws WireError.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    Op ReadOp() { return static_cast<Op>(U8()); }
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
    std::string Str(std::size_t max = 4096);
    std::vector<std::uint8_t> Blob(std::size_t max = kMaxFrame);
    WindowRecord Record();
    bool AtEnd() const { return m_pos == m_n; }

private:
    const std::uint8_t* Need(std::size_t k);
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_pos = 0;
};

// Splits complete frames off the front of a receive buffer. Returns false when no complete frame
// is there yet; throws WireError on a length outside [kMinFrame, kMaxFrame].
bool TakeFrame(std::vector<std::uint8_t>& in, std::size_t& consumed, std::vector<std::uint8_t>& body);

} // namespace session
