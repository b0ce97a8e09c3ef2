#pragma once

#include "platform/tapi/tapi.h"
#include "server/link/core/callbacks.h"

// Completion of one asynchronous telephony request: Invoke(result), 0 = success, else a LINEERR_
// code. Runs on the user-interface thread from the message loop, or at once inside the request
// when it completed synchronously.
class CTAPIResultBase : public CallbackOf<tapi::LONG> {};
template <class T>
class CTAPIResult : public MemberCallback<CTAPIResultBase, T, tapi::LONG> {
public:
    using MemberCallback<CTAPIResultBase, T, tapi::LONG>::MemberCallback;
};

// A call-state change: Invoke(state, detail, third parameter), from the message loop.
class CTAPICallStateBase : public CallbackOf<tapi::DWORD, tapi::DWORD, tapi::DWORD> {};
template <class T>
class CTAPICallState : public MemberCallback<CTAPICallStateBase, T, tapi::DWORD, tapi::DWORD, tapi::DWORD> {
public:
    using MemberCallback<CTAPICallStateBase, T, tapi::DWORD, tapi::DWORD, tapi::DWORD>::MemberCallback;
};
