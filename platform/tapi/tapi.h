#pragma once

// Telephony at API version 1.4, as far as the modem wrapper uses it: line devices and their
// capabilities, device configuration as an opaque block, countries, locations and address
// translation, lines, calls and the port handle of a connected data call.
//
// Every function runs on the thread that called lineInitialize (the user-interface thread). Results
// follow the platform: 0 is success, a LINEERR_ code (negative as a LONG) a failure; lineMakeCall and
// lineDrop return a positive request id whose completion arrives later as LINE_REPLY. Messages are
// never delivered inside the function that caused them: they are posted to a hidden window of the
// initialising thread and reach the application's callback from that thread's message loop.
//
// Variable-size structures follow one rule: the caller sets dwTotalSize; the function fills what
// fits, sets dwNeededSize to what the whole answer needs and dwUsedSize to what it wrote. Strings
// inside them are NUL-terminated, located by a size/offset pair counted from the structure's start.
//
// Which backend answers is chosen process-wide (provider.h): the AT-modem backend by default, a
// scripted fake in unit tests.

#include <cstdint>

namespace tapi {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using HLINEAPP = std::uint32_t;
using HLINE = std::uint32_t;
using HCALL = std::uint32_t;
using HICON = std::uint32_t;
using HWND = std::uint32_t;

inline constexpr DWORD kApiVersion = 0x00010004;

// Messages (dwMessage of the callback).
inline constexpr DWORD LINE_ADDRESSSTATE = 0;
inline constexpr DWORD LINE_CALLINFO = 1;
inline constexpr DWORD LINE_CALLSTATE = 2;
inline constexpr DWORD LINE_CLOSE = 3;
inline constexpr DWORD LINE_DEVSPECIFIC = 4;
inline constexpr DWORD LINE_DEVSPECIFICFEATURE = 5;
inline constexpr DWORD LINE_LINEDEVSTATE = 8;
inline constexpr DWORD LINE_REPLY = 12;
inline constexpr DWORD LINE_REQUEST = 13;
inline constexpr DWORD LINE_CREATE = 19;

// Line device states (parameter 1 of LINE_LINEDEVSTATE).
inline constexpr DWORD LINEDEVSTATE_OTHER = 0x00000001;
inline constexpr DWORD LINEDEVSTATE_TRANSLATECHANGE = 0x00400000;

// Call states (parameter 1 of LINE_CALLSTATE).
inline constexpr DWORD LINECALLSTATE_IDLE = 0x00000001;
inline constexpr DWORD LINECALLSTATE_DIALTONE = 0x00000008;
inline constexpr DWORD LINECALLSTATE_DIALING = 0x00000010;
inline constexpr DWORD LINECALLSTATE_RINGBACK = 0x00000020;
inline constexpr DWORD LINECALLSTATE_BUSY = 0x00000040;
inline constexpr DWORD LINECALLSTATE_SPECIALINFO = 0x00000080;
inline constexpr DWORD LINECALLSTATE_CONNECTED = 0x00000100;
inline constexpr DWORD LINECALLSTATE_PROCEEDING = 0x00000200;
inline constexpr DWORD LINECALLSTATE_DISCONNECTED = 0x00004000;

// Details of the DISCONNECTED state (parameter 2).
inline constexpr DWORD LINEDISCONNECTMODE_NORMAL = 0x00000001;
inline constexpr DWORD LINEDISCONNECTMODE_BUSY = 0x00000020;
inline constexpr DWORD LINEDISCONNECTMODE_NOANSWER = 0x00000040;
inline constexpr DWORD LINEDISCONNECTMODE_UNREACHABLE = 0x00000100;
inline constexpr DWORD LINEDISCONNECTMODE_NODIALTONE = 0x00001000;

// Details of the BUSY and SPECIALINFO states.
inline constexpr DWORD LINEBUSYMODE_STATION = 0x00000001;
inline constexpr DWORD LINESPECIALINFO_UNAVAIL = 0x00000008;

inline constexpr DWORD STRINGFORMAT_ASCII = 1;
inline constexpr DWORD STRINGFORMAT_UNICODE = 3;
inline constexpr DWORD STRINGFORMAT_BINARY = 4;

inline constexpr DWORD LINEBEARERMODE_VOICE = 0x00000001;
inline constexpr DWORD LINEBEARERMODE_DATA = 0x00000008;
inline constexpr DWORD LINEBEARERMODE_PASSTHROUGH = 0x00000040;

inline constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
inline constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;

inline constexpr DWORD LINEFEATURE_MAKECALL = 0x00000008;

inline constexpr DWORD LINEADDRESSMODE_ADDRESSID = 0x00000001;
inline constexpr DWORD LINECALLPRIVILEGE_NONE = 0x00000001;
inline constexpr DWORD LINECALLSELECT_LINE = 0x00000001;
inline constexpr DWORD LINECALLSELECT_CALL = 0x00000004;
inline constexpr DWORD LINEREQUESTMODE_MAKECALL = 0x00000001;
inline constexpr DWORD LINETRANSLATEOPTION_CANCELCALLWAITING = 0x00000002;

// Result codes.
inline constexpr LONG LineErr(DWORD code) { return static_cast<LONG>(code); }
inline constexpr LONG LINEERR_ALLOCATED = LineErr(0x80000001);
inline constexpr LONG LINEERR_BADDEVICEID = LineErr(0x80000002);
inline constexpr LONG LINEERR_BEARERMODEUNAVAIL = LineErr(0x80000003);
inline constexpr LONG LINEERR_CALLUNAVAIL = LineErr(0x80000005);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = LineErr(0x8000000C);
inline constexpr LONG LINEERR_INIFILECORRUPT = LineErr(0x8000000E);
inline constexpr LONG LINEERR_INUSE = LineErr(0x8000000F);
inline constexpr LONG LINEERR_INVALADDRESS = LineErr(0x80000010);
inline constexpr LONG LINEERR_INVALAPPHANDLE = LineErr(0x80000014);
inline constexpr LONG LINEERR_INVALAPPNAME = LineErr(0x80000015);
inline constexpr LONG LINEERR_INVALBEARERMODE = LineErr(0x80000016);
inline constexpr LONG LINEERR_INVALCALLHANDLE = LineErr(0x80000018);
inline constexpr LONG LINEERR_INVALCALLPARAMS = LineErr(0x80000019);
inline constexpr LONG LINEERR_INVALCALLSELECT = LineErr(0x8000001B);
inline constexpr LONG LINEERR_INVALCALLSTATE = LineErr(0x8000001C);
inline constexpr LONG LINEERR_INVALCOUNTRYCODE = LineErr(0x80000022);
inline constexpr LONG LINEERR_INVALDEVICECLASS = LineErr(0x80000023);
inline constexpr LONG LINEERR_INVALLINEHANDLE = LineErr(0x8000002B);
inline constexpr LONG LINEERR_INVALLOCATION = LineErr(0x8000002D);
inline constexpr LONG LINEERR_INVALMEDIAMODE = LineErr(0x8000002F);
inline constexpr LONG LINEERR_INVALPARAM = LineErr(0x80000032);
inline constexpr LONG LINEERR_INVALPOINTER = LineErr(0x80000035);
inline constexpr LONG LINEERR_INVALREQUESTMODE = LineErr(0x80000038);
inline constexpr LONG LINEERR_NODEVICE = LineErr(0x80000042);
inline constexpr LONG LINEERR_NOMEM = LineErr(0x80000044);
inline constexpr LONG LINEERR_OPERATIONFAILED = LineErr(0x80000048);
inline constexpr LONG LINEERR_OPERATIONUNAVAIL = LineErr(0x80000049);
inline constexpr LONG LINEERR_RESOURCEUNAVAIL = LineErr(0x8000004B);
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = LineErr(0x8000004D);
inline constexpr LONG LINEERR_UNINITIALIZED = LineErr(0x80000050);
inline constexpr LONG LINEERR_NOMULTIPLEINSTANCE = LineErr(0x80000056);

// The constant's name for a result code ("LINEERR_ALLOCATED"), or null for a code that has none.
const char* LineErrorName(LONG code);

// Variable-size structures. Fixed parts below; strings and lists follow them.
struct VARSTRING {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwStringFormat, dwStringSize, dwStringOffset;
};

struct LINEDEVCAPS {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwProviderInfoSize, dwProviderInfoOffset;
    DWORD dwLineNameSize, dwLineNameOffset;
    DWORD dwPermanentLineID;
    DWORD dwStringFormat;
    DWORD dwNumAddresses;
    DWORD dwMaxRate;
    DWORD dwBearerModes;
    DWORD dwMediaModes;
    DWORD dwLineFeatures;
};

struct LINEDEVSTATUS {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwNumOpens;
    DWORD dwOpenMediaModes;
    DWORD dwNumActiveCalls;
    DWORD dwLineFeatures;
};

struct LINECOUNTRYENTRY {
    DWORD dwCountryID, dwCountryCode, dwNextCountryID;
    DWORD dwCountryNameSize, dwCountryNameOffset;
    DWORD dwSameAreaRuleSize, dwSameAreaRuleOffset;
    DWORD dwLongDistanceRuleSize, dwLongDistanceRuleOffset;
    DWORD dwInternationalRuleSize, dwInternationalRuleOffset;
};

struct LINECOUNTRYLIST {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwNumCountries, dwCountryListSize, dwCountryListOffset; // LINECOUNTRYENTRY[dwNumCountries]
};

struct LINELOCATIONENTRY {
    DWORD dwPermanentLocationID;
    DWORD dwLocationNameSize, dwLocationNameOffset;
    DWORD dwCountryCode;
    DWORD dwCityCodeSize, dwCityCodeOffset;
    DWORD dwPreferredCardID;
    DWORD dwLocalAccessCodeSize, dwLocalAccessCodeOffset;
    DWORD dwLongDistanceAccessCodeSize, dwLongDistanceAccessCodeOffset;
    DWORD dwTollPrefixListSize, dwTollPrefixListOffset;
    DWORD dwCountryID;
    DWORD dwOptions;
    DWORD dwCancelCallWaitingSize, dwCancelCallWaitingOffset;
};

struct LINETRANSLATECAPS {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwNumLocations, dwLocationListSize, dwLocationListOffset; // LINELOCATIONENTRY[]
    DWORD dwCurrentLocationID;
    DWORD dwNumCards, dwCardListSize, dwCardListOffset;
    DWORD dwCurrentPreferredCardID;
};

struct LINETRANSLATEOUTPUT {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD dwDialableStringSize, dwDialableStringOffset;
    DWORD dwDisplayableStringSize, dwDisplayableStringOffset;
    DWORD dwCurrentCountry;
    DWORD dwDestCountry;
    DWORD dwTranslateResults;
};

struct LINEDIALPARAMS {
    DWORD dwDialPause, dwDialSpeed, dwDigitDuration, dwWaitForDialtone;
};

// Parameters of a call: a fixed part of 112 bytes (kept in files as it is), optionally followed by
// strings located by the size/offset pairs.
struct LINECALLPARAMS {
    DWORD dwTotalSize;
    DWORD dwBearerMode;
    DWORD dwMinRate, dwMaxRate;
    DWORD dwMediaMode;
    DWORD dwCallParamFlags;
    DWORD dwAddressMode;
    DWORD dwAddressID;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigAddressSize, dwOrigAddressOffset;
    DWORD dwDisplayableAddressSize, dwDisplayableAddressOffset;
    DWORD dwCalledPartySize, dwCalledPartyOffset;
    DWORD dwCommentSize, dwCommentOffset;
    DWORD dwUserUserInfoSize, dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize, dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize, dwLowLevelCompOffset;
    DWORD dwDevSpecificSize, dwDevSpecificOffset;
};
static_assert(sizeof(LINECALLPARAMS) == 112);

// Checks a call-parameter block of `size` bytes as it may come from a file or a caller: the total
// size must be at least the fixed part and no more than the block, and every size/offset pair must
// lie inside it, after the fixed part. Returns 0 or LINEERR_INVALCALLPARAMS.
LONG CheckCallParams(const void* block, DWORD size);

// The application's callback: device handle (a line or a call, 0 for the instance), message,
// callback instance (the line's, as given to lineOpen; 0 for instance-wide messages), parameters.
using LINECALLBACK = void (*)(DWORD hDevice, DWORD dwMessage, DWORD dwCallbackInstance, DWORD dwParam1, DWORD dwParam2,
                              DWORD dwParam3);

LONG lineInitialize(HLINEAPP* lphLineApp, LINECALLBACK callback, const char* appName, DWORD* lpdwNumDevs);
LONG lineShutdown(HLINEAPP hLineApp);
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD deviceId, DWORD lowVersion, DWORD highVersion,
                             DWORD* lpdwApiVersion, DWORD* lpdwExtensionId);
LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, DWORD extVersion, LINEDEVCAPS* caps);
LONG lineGetDevConfig(DWORD deviceId, VARSTRING* config, const char* deviceClass);
LONG lineSetDevConfig(DWORD deviceId, const void* config, DWORD size, const char* deviceClass);
// The provider's configuration dialog (see provider.h for who shows it). The result is not applied.
LONG lineConfigDialogEdit(DWORD deviceId, HWND owner, const char* deviceClass, const void* configIn, DWORD sizeIn,
                          VARSTRING* configOut);
LONG lineTranslateDialog(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, HWND owner, const char* address);
LONG lineGetIcon(DWORD deviceId, const char* deviceClass, HICON* icon);
LONG lineGetCountry(DWORD countryId, DWORD apiVersion, LINECOUNTRYLIST* list);
LONG lineGetTranslateCaps(HLINEAPP hLineApp, DWORD apiVersion, LINETRANSLATECAPS* caps);
LONG lineSetCurrentLocation(HLINEAPP hLineApp, DWORD locationId);
LONG lineTranslateAddress(HLINEAPP hLineApp, DWORD deviceId, DWORD apiVersion, const char* canonical, DWORD card,
                          DWORD options, LINETRANSLATEOUTPUT* output);
LONG lineRegisterRequestRecipient(HLINEAPP hLineApp, DWORD instance, DWORD requestMode, DWORD enable);

LONG lineOpen(HLINEAPP hLineApp, DWORD deviceId, HLINE* lphLine, DWORD apiVersion, DWORD extVersion,
              DWORD callbackInstance, DWORD privileges, DWORD mediaModes, const LINECALLPARAMS* params);
// Closing a line drops its calls (no further messages for them).
LONG lineClose(HLINE hLine);
LONG lineGetLineDevStatus(HLINE hLine, LINEDEVSTATUS* status);
// The call handle is valid and written to *lphCall before the function returns; it is entered as
// a call of the line only when the request succeeds. Call states follow the LINE_REPLY.
LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* destAddress, DWORD countryCode,
                  const LINECALLPARAMS* params);
// Hangs up; the call reports IDLE before the LINE_REPLY of the drop.
LONG lineDrop(HCALL hCall, const char* userUserInfo, DWORD size);
// Releases the handle. A call that is not idle yet is hung up first, without further messages; an
// outstanding request of it still gets its LINE_REPLY.
LONG lineDeallocateCall(HCALL hCall);
// "comm/datamodem" on a call with a port: STRINGFORMAT_BINARY, a DWORD descriptor (a duplicate the
// caller owns and closes) followed by the port's device name.
LONG lineGetID(HLINE hLine, DWORD addressId, HCALL hCall, DWORD select, VARSTRING* deviceId, const char* deviceClass);

} // namespace tapi
