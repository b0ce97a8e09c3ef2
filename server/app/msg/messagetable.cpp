#include "server/app/msg/messagetable.h"

#include "server/app/msg/msgboxstyle.h"

#include <array>

namespace {

constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kDefault = kHelpDefault;
constexpr std::uint32_t kStop = MB_OK | MB_ICONSTOP;                // 0x10
constexpr std::uint32_t kRetryStop = MB_RETRYCANCEL | MB_ICONSTOP;  // 0x15
constexpr std::uint32_t kInfo = MB_OK | MB_ICONINFORMATION;         // 0x40
constexpr std::uint32_t kYesNoInfo = MB_YESNO | MB_ICONINFORMATION; // 0x44
constexpr std::uint32_t kOkCancelInfo = MB_OKCANCEL | MB_ICONINFORMATION;      // 0x41
constexpr std::uint32_t kOkCancelInfoDef2 = kOkCancelInfo | MB_DEFBUTTON2;     // 0x141

constexpr std::uint32_t kError = IDS_CAPTION_ERROR;
constexpr std::uint32_t kDevice = IDS_CAPTION_DEVICE_ERROR;
constexpr std::uint32_t kTransport = IDS_CAPTION_TRANSPORT_ERROR;
constexpr std::uint32_t kReply = IDS_CAPTION_REPLY_ERROR;

constexpr std::array kRows = {
    MessageTableRow{36922, kError, kStop, kDefault},
    MessageTableRow{36923, kError, kStop, kNone},
    MessageTableRow{36921, kError, kStop, kNone},
    MessageTableRow{36916, kError, kStop, kNone},
    MessageTableRow{36915, kError, kStop, kDefault},
    MessageTableRow{36917, kError, kInfo, kDefault},
    MessageTableRow{36918, kError, kInfo, kDefault},
    MessageTableRow{36920, kError, kStop, kDefault},
    MessageTableRow{36919, kError, kInfo, kDefault},
    MessageTableRow{36927, kError, kYesNoInfo, kNone},
    MessageTableRow{36928, kError, kStop, kNone},
    MessageTableRow{36929, kError, kStop, kNone},
    MessageTableRow{36930, kError, kStop, kNone},
    MessageTableRow{36931, kError, kStop, kNone},
    MessageTableRow{36932, kError, kStop, kNone},
    MessageTableRow{36933, kError, kStop, kNone},
    MessageTableRow{36934, kError, kStop, kNone},

    MessageTableRow{36912, IDS_CAPTION_SCAN_ERROR, kRetryStop, kDefault},

    MessageTableRow{36914, 0, kOkCancelInfoDef2, kDefault},
    MessageTableRow{36924, 0, kOkCancelInfo, kNone},

    MessageTableRow{37008, kDevice, kStop, kDefault},
    MessageTableRow{37010, kDevice, kStop, kNone},
    MessageTableRow{37011, kDevice, kStop, kNone},
    MessageTableRow{37009, kDevice, kStop, kNone},
    MessageTableRow{37048, kDevice, kStop, kNone},
    MessageTableRow{37056, kDevice, kStop, kNone},
    MessageTableRow{37057, kDevice, kStop, kNone},
    MessageTableRow{37058, kDevice, kStop, kNone},
    MessageTableRow{37059, kDevice, kStop, kNone},

    MessageTableRow{37012, kTransport, kRetryStop, kNone},
    MessageTableRow{37013, kTransport, kRetryStop, kNone},
    MessageTableRow{37014, kTransport, kRetryStop, kNone},
    MessageTableRow{37015, kTransport, kRetryStop, kNone},
    MessageTableRow{37016, kTransport, kRetryStop, kNone},
    MessageTableRow{37053, kTransport, kRetryStop, kDefault},
    MessageTableRow{37054, kTransport, kRetryStop, kNone},
    MessageTableRow{37055, kTransport, kRetryStop, kNone},

    MessageTableRow{37017, kReply, kStop, kNone},
    MessageTableRow{37018, kReply, kStop, kNone},
    MessageTableRow{37019, kReply, kStop, kNone},
    MessageTableRow{37020, kReply, kStop, kNone},
    MessageTableRow{37021, kReply, kStop, kNone},
    MessageTableRow{37022, kReply, kStop, kNone},
    MessageTableRow{37023, kReply, kStop, kNone},
    MessageTableRow{37024, kReply, kStop, kNone},
    MessageTableRow{37025, kReply, kStop, kNone},
    MessageTableRow{37026, kReply, kStop, kNone},
    MessageTableRow{37027, kReply, kStop, kNone},
    MessageTableRow{37028, kReply, kStop, kNone},
    MessageTableRow{37029, kReply, kStop, kNone},
    MessageTableRow{37030, kReply, kStop, kNone},
    MessageTableRow{37031, kReply, kStop, kNone},
    MessageTableRow{37032, kReply, kStop, kNone},
    MessageTableRow{37033, kReply, kStop, kNone},
    MessageTableRow{37034, kReply, kStop, kNone},
    MessageTableRow{37035, kReply, kStop, kNone},
    MessageTableRow{37036, kReply, kStop, kNone},
    MessageTableRow{37037, kReply, kStop, kNone},
    MessageTableRow{37038, kReply, kStop, kNone},
    MessageTableRow{37039, kReply, kStop, kNone},
    MessageTableRow{37040, kReply, kStop, kNone},
    MessageTableRow{37041, kReply, kStop, kNone},
    MessageTableRow{37042, kReply, kStop, kNone},
    MessageTableRow{37043, kReply, kStop, kNone},
    MessageTableRow{37044, kReply, kStop, kNone},
    MessageTableRow{37045, kReply, kStop, kNone},
    MessageTableRow{37046, kReply, kStop, kNone},
    MessageTableRow{37047, kReply, kStop, kNone},
    MessageTableRow{37049, kReply, kStop, kNone},
    MessageTableRow{37050, kReply, kStop, kNone},
    MessageTableRow{37051, kReply, kStop, kNone},
    MessageTableRow{37052, kReply, kStop, kNone},

    MessageTableRow{0, 0, 0, 0},
};

static_assert(kRows.size() == 72 + 1, "72 rows and the ending row");

} // namespace

std::span<const MessageTableRow> MessageTable()
{
    return kRows;
}

const MessageTableRow* FindMessageRow(std::uint32_t messageId)
{
    for (const MessageTableRow& row : kRows) {
        if (row.messageId == 0)
            break;
        if (row.messageId == messageId)
            return &row;
    }
    return nullptr;
}
