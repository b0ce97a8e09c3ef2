#pragma once

// The client side of the DDE management library, built on the DDE window messages: instances,
// string handles (case-insensitive, shared by the process), conversations with the first server
// that acknowledges, asynchronous and synchronous transactions, data handles, and the callback.
//
// Everything runs on the thread that called DdeInitialize; callbacks come from its message loop
// (any loop that dispatches: GetMessage, a pumping wait, Qt's loop once attached, or the nested
// loop of a synchronous transaction). Failures return 0/false and set the instance's last error.

#include "platform/win/types.h"

#include <functional>
#include <string>
#include <string_view>

namespace ddeml {

using win::BYTE;
using win::DWORD;
using win::HWND;
using win::UINT;
using ULONG_PTR = std::uintptr_t;
using HCONV = DWORD;
using HSZ = DWORD;
using HDDEDATA = DWORD;

// Transaction and callback types.
inline constexpr UINT XTYP_MASK = 0x00F0;
inline constexpr UINT XTYPF_ACKREQ = 0x0008;
inline constexpr UINT XTYP_ADVDATA = 0x4010;
inline constexpr UINT XTYP_ADVSTART = 0x1030;
inline constexpr UINT XTYP_ADVSTOP = 0x8040;
inline constexpr UINT XTYP_EXECUTE = 0x4050;
inline constexpr UINT XTYP_POKE = 0x4090;
inline constexpr UINT XTYP_REQUEST = 0x20B0;
inline constexpr UINT XTYP_XACT_COMPLETE = 0x8080;
inline constexpr UINT XTYP_DISCONNECT = 0x80C2;

inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
inline constexpr int CP_WINANSI = 1004;
inline constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;
inline constexpr DWORD QID_SYNC = 0xFFFFFFFF;
inline constexpr UINT HDATA_APPOWNED = 0x0001;

// Callback answers (advise data).
inline constexpr HDDEDATA DDE_FACK = 0x8000;
inline constexpr HDDEDATA DDE_FBUSY = 0x4000;
inline constexpr HDDEDATA DDE_FNOTPROCESSED = 0x0000;

inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
inline constexpr UINT DMLERR_BUSY = 0x4001;
inline constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
inline constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr UINT DMLERR_DLL_USAGE = 0x4004;
inline constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
inline constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
inline constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
inline constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
inline constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
inline constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
inline constexpr UINT DMLERR_REENTRANCY = 0x400D;
inline constexpr UINT DMLERR_SERVER_DIED = 0x400E;
inline constexpr UINT DMLERR_SYS_ERROR = 0x400F;
inline constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;
inline constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;

struct CONVCONTEXT {
    UINT cb = sizeof(CONVCONTEXT);
    UINT wFlags = 0;
    UINT wCountryID = 0;
    int iCodePage = CP_WINANSI;
    DWORD dwLangID = 0;
    DWORD dwSecurity = 0;
};

struct CONVINFO {
    DWORD cb = sizeof(CONVINFO);
    HCONV hConvPartner = 0;
    HSZ hszSvcPartner = 0;
    HSZ hszServiceReq = 0;
    HSZ hszTopic = 0;
    HSZ hszItem = 0;
    UINT wFmt = 0;
    UINT wType = 0;
    UINT wStatus = 0;
    UINT wConvst = 0;
    UINT wLastError = 0;
    HWND hwnd = 0;
    HWND hwndPartner = 0;
};

// type, format, conversation, hsz1 (topic), hsz2 (item), data, data1 (transaction id or 0),
// data2 (acknowledgement status word). For XTYP_ADVDATA the answer is the acknowledgement.
using PFNCALLBACK = std::function<HDDEDATA(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)>;

UINT DdeInitialize(DWORD* idInst, PFNCALLBACK callback, DWORD afCmd, DWORD reserved);
bool DdeUninitialize(DWORD idInst);
UINT DdeGetLastError(DWORD idInst);

// The same handle for names equal without regard to case (each create adds a reference). 0 for
// an empty or oversized (over 255 bytes) name.
HSZ DdeCreateStringHandle(DWORD idInst, std::string_view text, int codePage);
bool DdeFreeStringHandle(DWORD idInst, HSZ hsz);
bool DdeKeepStringHandle(DWORD idInst, HSZ hsz);
// Length of the name; with a buffer copies at most max - 1 bytes and a NUL and returns that count.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, char* buffer, DWORD max, int codePage);
// 0 when both name the same string.
int DdeCmpStringHandles(HSZ a, HSZ b);

HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, const CONVCONTEXT* context);
bool DdeDisconnect(HCONV conv);
UINT DdeQueryConvInfo(HCONV conv, DWORD transaction, CONVINFO* info);
bool DdeAbandonTransaction(DWORD idInst, HCONV conv, DWORD transaction);

// With TIMEOUT_ASYNC: true (1) and the transaction id in *result; the completion comes as
// XTYP_XACT_COMPLETE. Otherwise waits (dispatching messages) up to timeout ms: a request returns
// its data handle, other transactions 1; 0 on refusal or time-out. data may be null (request,
// advise). The DDE block is built from the bytes.
HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ item, UINT format, UINT type, DWORD timeout,
                              DWORD* result);
// The same with a data handle, which the transaction consumes.
HDDEDATA DdeClientTransaction(HDDEDATA data, HCONV conv, HSZ item, UINT format, UINT type, DWORD timeout,
                              DWORD* result);

HDDEDATA DdeCreateDataHandle(DWORD idInst, const BYTE* source, DWORD size, DWORD offset, HSZ item, UINT format,
                             UINT flags);
BYTE* DdeAccessData(HDDEDATA data, DWORD* size);
bool DdeUnaccessData(HDDEDATA data);
bool DdeFreeDataHandle(HDDEDATA data);
DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD max, DWORD offset);

} // namespace ddeml
