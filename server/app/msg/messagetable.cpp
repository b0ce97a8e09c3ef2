/*
 * Holds the fixed table of caption, style and help id by message id, and finds a row by scanning
 * from the top. The rows are compile-time constants, so lookups need no set-up and can be made
 * during program start. A last row with id 0 ends the table and stops the scan. Values are handed
 * out as stored: applying a caption of 0 or a default help id is left to the caller.
 */
#include "server/app/msg/messagetable.h"

#include "server/app/msg/msgboxstyle.h"
#include "server/link/core/messageids.h"

#include <array>

namespace {

// No help at all, as opposed to kDefault, which asks for a help id derived from the message id.
constexpr std::uint32_t kNone = 0;
// A marker, not a usable help id; ResolveHelpId turns it into one. For message id 100 it gives
// 0x30000 + 0x64 = 0x30064.
constexpr std::uint32_t kDefault = kHelpDefault;
// MB_OK is 0, so only the icon bit shows in the value.
constexpr std::uint32_t kStop = MB_OK | MB_ICONSTOP;                       // 0x10
// Retry/Cancel is 5 and the stop icon 0x10, which makes 0x15.
constexpr std::uint32_t kRetryStop = MB_RETRYCANCEL | MB_ICONSTOP;         // 0x15
constexpr std::uint32_t kInfo = MB_OK | MB_ICONINFORMATION;                // 0x40
constexpr std::uint32_t kYesNoInfo = MB_YESNO | MB_ICONINFORMATION;        // 0x44
constexpr std::uint32_t kOkCancelInfo = MB_OKCANCEL | MB_ICONINFORMATION;  // 0x41
// MB_DEFBUTTON2 adds 0x100 and makes the second button, Cancel, the default, so pressing Enter
// does not confirm. ScanBreaksLinks uses it, while RenameBreaksLinks keeps OK as the default.
constexpr std::uint32_t kOkCancelInfoDef2 = kOkCancelInfo | MB_DEFBUTTON2; // 0x141

// These four captions are shared by many rows. The scan caption belongs to a single row and is
// named there directly.
constexpr std::uint32_t kError = IDS_CAPTION_ERROR;
constexpr std::uint32_t kDevice = IDS_CAPTION_DEVICE_ERROR;
constexpr std::uint32_t kTransport = IDS_CAPTION_TRANSPORT_ERROR;
constexpr std::uint32_t kReply = IDS_CAPTION_REPLY_ERROR;

// Rows are grouped by caption. Device and reply rows have only an OK button, while transport rows
// and NoControlsFound offer Retry. BlankAlias is the one Yes/No question, and the two rows with
// caption 0 are the OK/Cancel ones. The first row with a matching id wins, so a second row for the
// same id would never be found. New rows must go before the ending row, because the scan stops
// there. Each row names its type so that the array's element type and size can be deduced.
constexpr std::array kRows = {
    MessageTableRow{MsgId::SecurityLockout, kError, kStop, kDefault},
    MessageTableRow{MsgId::ControlIdDefined, kError, kStop, kNone},
    MessageTableRow{MsgId::WriteNotSupported, kError, kStop, kNone},
    MessageTableRow{MsgId::GetTableNotSupported, kError, kStop, kNone},
    MessageTableRow{MsgId::UnexpectedGetTableResult, kError, kStop, kDefault},
    MessageTableRow{MsgId::ChangeOutOfRange, kError, kInfo, kDefault},
    MessageTableRow{MsgId::ChangeTooLarge, kError, kInfo, kDefault},
    MessageTableRow{MsgId::UnexpectedWriteResult, kError, kStop, kDefault},
    MessageTableRow{MsgId::ChangeOnlyWhenShutdown, kError, kInfo, kDefault},
    MessageTableRow{MsgId::BlankAlias, kError, kYesNoInfo, kNone},
    MessageTableRow{MsgId::BlankControlId, kError, kStop, kNone},
    MessageTableRow{MsgId::PoorCommunications, kError, kStop, kNone},
    MessageTableRow{MsgId::NoControlIdReply, kError, kStop, kNone},
    MessageTableRow{MsgId::NoApplicationIdReply, kError, kStop, kNone},
    MessageTableRow{MsgId::NoSymbolTableReply, kError, kStop, kNone},
    MessageTableRow{MsgId::NoConnectReply, kError, kStop, kNone},
    MessageTableRow{MsgId::NoModem, kError, kStop, kNone},

    MessageTableRow{MsgId::NoControlsFound, IDS_CAPTION_SCAN_ERROR, kRetryStop, kDefault},

    MessageTableRow{MsgId::ScanBreaksLinks, 0, kOkCancelInfoDef2, kDefault},
    MessageTableRow{MsgId::RenameBreaksLinks, 0, kOkCancelInfo, kNone},

    MessageTableRow{MsgId::DeviceError, kDevice, kStop, kDefault},
    MessageTableRow{MsgId::CannotOpen, kDevice, kStop, kNone},
    MessageTableRow{MsgId::CannotConfigure, kDevice, kStop, kNone},
    MessageTableRow{MsgId::Overrun, kDevice, kStop, kNone},
    MessageTableRow{MsgId::Framing, kDevice, kStop, kNone},
    MessageTableRow{MsgId::Break, kDevice, kStop, kNone},
    MessageTableRow{MsgId::Parity, kDevice, kStop, kNone},
    MessageTableRow{MsgId::Overflow, kDevice, kStop, kNone},
    MessageTableRow{MsgId::OutputFull, kDevice, kStop, kNone},

    MessageTableRow{MsgId::ProtocolError, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::InvalidSlaveAddress, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::InvalidReplySyntax, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::MessageTooLong, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::WriteOutOfRange, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::NoReply, kTransport, kRetryStop, kDefault},
    MessageTableRow{MsgId::GarbledReply, kTransport, kRetryStop, kNone},
    MessageTableRow{MsgId::NotReceived, kTransport, kRetryStop, kNone},

    MessageTableRow{MsgId::BadResetReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadShutdownReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadRunStatusReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadCommParamsReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadValueHandleReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSymbolTableSizeReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSymbolTableReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadReadValueReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadReadStampedValueReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadWriteValueReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSaveAllReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadCreateTableReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadDestroyTableReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadAddTableValueReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadGetTableReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadGetStampedTableReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadDestroyAllTablesReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadRemoveTableValueReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadReadRamReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadWriteRamReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadReadNonVolatileReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadWriteNonVolatileReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadReadProgramReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadWriteProgramReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadBeginProgrammingReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadEndProgrammingReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadProtocolIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSystemIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadControlIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSetControlIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadApplicationIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadConfigurationIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSetConfigurationIdReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadSecurityKeyReply, kReply, kStop, kNone},
    MessageTableRow{MsgId::BadDisableLockoutsReply, kReply, kStop, kNone},

    MessageTableRow{0, 0, 0, 0},
};

// The groups hold 17 + 1 + 2 + 9 + 8 + 35 = 72 rows. Adding or removing a row stops the build
// until this number is changed too.
static_assert(kRows.size() == 72 + 1, "72 rows and the ending row");

} // namespace

// The span covers static storage and stays valid for the whole run. Its size is 73 with the ending
// row, so a loop over it must leave out the row with id 0.
std::span<const MessageTableRow> MessageTable() { return kRows; }

const MessageTableRow* FindMessageRow(std::uint32_t messageId)
{
    for (const MessageTableRow& row : kRows) {
        // Tested before the comparison, so a search for id 0 gives null and not the ending row.
        if (row.messageId == 0)
            break;
        // The pointer leads into the static table, so the caller neither frees it nor has to copy
        // the row. For SecurityLockout the help id in it is still the kHelpDefault marker.
        if (row.messageId == messageId)
            return &row;
    }
    return nullptr;
}
