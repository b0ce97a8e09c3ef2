/*
 * Gives names to the message numbers that travel through the program as plain std::uint32_t, the
 * type NetException carries. A failure deep in the link needs no text: ByteStream throws
 * InvalidReplySyntax, for example, and a handler such as the one in QuorbusDdeValueItem::OnPoke
 * passes the number on to the message box. The groups follow subject, not number, so their ranges
 * interleave and a range test cannot tell one kind of message from another.
 */
#pragma once

#include <cstdint>

// The ids of the server's messages (its string table), by name: what the link, the model and the
// program raise or show, and what the message table gives a caption, style and help id. The numbers
// are fixed by the string table and the help file; the texts are in server/app/msg/stringtable.cpp.
namespace MsgId {

// Scanning and the network map.
inline constexpr std::uint32_t NoControlsFound = 36912;
inline constexpr std::uint32_t ScanBreaksLinks = 36914;
// The jump from 36914 is filled by the group for values and control functions, which holds 36915
// to 36923.
inline constexpr std::uint32_t RenameBreaksLinks = 36924;
// A number this list skips, such as 36925, is not free for that reason; the string table decides.
inline constexpr std::uint32_t BlankAlias = 36927;
inline constexpr std::uint32_t BlankControlId = 36928;
inline constexpr std::uint32_t PoorCommunications = 36929;
inline constexpr std::uint32_t NoControlIdReply = 36930;
inline constexpr std::uint32_t NoApplicationIdReply = 36931;
inline constexpr std::uint32_t NoSymbolTableReply = 36932;
inline constexpr std::uint32_t NoConnectReply = 36933;
inline constexpr std::uint32_t NoModem = 36934;
inline constexpr std::uint32_t ControlIdChanged = 36939;
inline constexpr std::uint32_t ApplicationChanged = 36940;
inline constexpr std::uint32_t ControlFailed = 36941;
inline constexpr std::uint32_t TapiDisabled = 36942;

// Values and control functions.
inline constexpr std::uint32_t UnexpectedGetTableResult = 36915;
inline constexpr std::uint32_t GetTableNotSupported = 36916;
inline constexpr std::uint32_t ChangeOutOfRange = 36917;
inline constexpr std::uint32_t ChangeTooLarge = 36918;
inline constexpr std::uint32_t ChangeOnlyWhenShutdown = 36919;
inline constexpr std::uint32_t UnexpectedWriteResult = 36920;
inline constexpr std::uint32_t WriteNotSupported = 36921;
inline constexpr std::uint32_t SecurityLockout = 36922;
inline constexpr std::uint32_t ControlIdDefined = 36923;

// The serial device.
inline constexpr std::uint32_t DeviceError = 37008;
inline constexpr std::uint32_t Overrun = 37009;
inline constexpr std::uint32_t CannotOpen = 37010;
inline constexpr std::uint32_t CannotConfigure = 37011;
// 37048 lies inside the run of invalid-reply ids, between BadApplicationIdReply and
// BadConfigurationIdReply. A test for 37017 to 37052 would therefore take a framing error for a
// bad reply.
inline constexpr std::uint32_t Framing = 37048;
inline constexpr std::uint32_t Break = 37056;
inline constexpr std::uint32_t Parity = 37057;
inline constexpr std::uint32_t Overflow = 37058;
inline constexpr std::uint32_t OutputFull = 37059;
inline constexpr std::uint32_t Mode = 37060;

// The link protocol.
inline constexpr std::uint32_t ProtocolError = 37012;
inline constexpr std::uint32_t InvalidSlaveAddress = 37013;
// Thrown by ByteStream when fewer bytes remain than a number needs, such as ExtractDword with
// three left, or when a string has no closing NUL. It does not say which request was being
// answered; the Bad...Reply ids further down do.
inline constexpr std::uint32_t InvalidReplySyntax = 37014;
inline constexpr std::uint32_t MessageTooLong = 37015;
inline constexpr std::uint32_t WriteOutOfRange = 37016;
// The protocol ids resume here, after the invalid-reply block.
inline constexpr std::uint32_t NoReply = 37053;
inline constexpr std::uint32_t GarbledReply = 37054;
inline constexpr std::uint32_t NotReceived = 37055;
// 37056 to 37060 are skipped because they belong to the serial device group.
inline constexpr std::uint32_t NonZeroTableResult = 37061;
inline constexpr std::uint32_t RequestsPending = 37062;

// An invalid reply to one request.
inline constexpr std::uint32_t BadResetReply = 37017;
// Each kind of request has its own id in this group, so a message can name the request whose reply
// was invalid. The block cannot grow at its end: it stops at 37052, and 37053 is already NoReply.
inline constexpr std::uint32_t BadShutdownReply = 37018;
inline constexpr std::uint32_t BadRunStatusReply = 37019;
inline constexpr std::uint32_t BadCommParamsReply = 37020;
inline constexpr std::uint32_t BadValueHandleReply = 37021;
inline constexpr std::uint32_t BadSymbolTableSizeReply = 37022;
inline constexpr std::uint32_t BadSymbolTableReply = 37023;
inline constexpr std::uint32_t BadReadValueReply = 37024;
inline constexpr std::uint32_t BadReadStampedValueReply = 37025;
inline constexpr std::uint32_t BadWriteValueReply = 37026;
inline constexpr std::uint32_t BadSaveAllReply = 37027;
inline constexpr std::uint32_t BadCreateTableReply = 37028;
inline constexpr std::uint32_t BadDestroyTableReply = 37029;
inline constexpr std::uint32_t BadAddTableValueReply = 37030;
inline constexpr std::uint32_t BadGetTableReply = 37031;
inline constexpr std::uint32_t BadGetStampedTableReply = 37032;
inline constexpr std::uint32_t BadDestroyAllTablesReply = 37033;
inline constexpr std::uint32_t BadRemoveTableValueReply = 37034;
inline constexpr std::uint32_t BadReadRamReply = 37035;
inline constexpr std::uint32_t BadWriteRamReply = 37036;
inline constexpr std::uint32_t BadReadNonVolatileReply = 37037;
inline constexpr std::uint32_t BadWriteNonVolatileReply = 37038;
inline constexpr std::uint32_t BadReadProgramReply = 37039;
inline constexpr std::uint32_t BadWriteProgramReply = 37040;
inline constexpr std::uint32_t BadBeginProgrammingReply = 37041;
inline constexpr std::uint32_t BadEndProgrammingReply = 37042;
inline constexpr std::uint32_t BadProtocolIdReply = 37043;
inline constexpr std::uint32_t BadSystemIdReply = 37044;
inline constexpr std::uint32_t BadControlIdReply = 37045;
inline constexpr std::uint32_t BadSetControlIdReply = 37046;
inline constexpr std::uint32_t BadApplicationIdReply = 37047;
inline constexpr std::uint32_t BadConfigurationIdReply = 37049;
inline constexpr std::uint32_t BadSetConfigurationIdReply = 37050;
inline constexpr std::uint32_t BadSecurityKeyReply = 37051;
inline constexpr std::uint32_t BadDisableLockoutsReply = 37052;

// Commands and telephony.
inline constexpr std::uint32_t WrongCommandParameter = 37099;
// A new id must differ from every number above, whichever group it joins. Two names with the same
// value compile without complaint, and both would then bring up the same message.
inline constexpr std::uint32_t ReconfigureInUse = 37101;

} // namespace MsgId
