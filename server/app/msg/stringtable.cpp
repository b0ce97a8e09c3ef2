/*
 * Holds the server's texts in one compile-time table and finds them by binary search on the id.
 * Lookups end in LoadServerString, which copies the text out and reports whether the id exists;
 * ServerText drops that report and gives an empty string instead. FormatServerText passes a
 * looked-up text through FormatInserts to replace its numbered inserts. The table is constant and
 * its order is checked while compiling, so no set-up call is needed before the first lookup. A new
 * entry must go at its place in id order, not at the end.
 */
#include "server/app/msg/stringtable.h"

#include <algorithm>
#include <array>

namespace {

// Texts are the server's own, kept exactly as they were written (spelling included).
constexpr std::array kStrings = {
    StringEntry{128, "Quorbus I/O Server"},
    StringEntry{129, "\nNet\nNet\nNetwork Definition Files (*.net)\n.NET\nQuorbus.Network\nNetwork Definition File"},
    StringEntry{130, "Brenmar"},
    StringEntry{36864, "OrmixQuorbus"},
    StringEntry{36896, "Building network definition file ..."},
    StringEntry{36897, "Scanning network ..."},
    StringEntry{36912, "Could not locate any controls on the network."},
    StringEntry{36914, "Scanning the network will break all DDE links and loose all aliases."},
    StringEntry{36915, "Unexpected result to \"get table\" request."},
    StringEntry{36916, "Control does not support function \"get table\"."},
    StringEntry{36917, "Change to value out of range."},
    StringEntry{36918, "Change to value too large."},
    StringEntry{36919, "Value can only be changed when the control is shutdown."},
    StringEntry{36920, "Unexpected result to \"write value\" request."},
    StringEntry{36921, "Control does not support function \"write value\"."},
    StringEntry{36922, "Security lockout enabled.  Disable security before proceeding."},
    StringEntry{36923, "Control identifier already defined."},
    StringEntry{36924, "Changing a control name will break all DDE links with that control."},
    StringEntry{36927, "The Control Alias cannot be blank.  Do you wish to enter a new one?"},
    StringEntry{36928, "A control on the network had a blank control identifier.  This control can "
                       "not be added to the network."},
    StringEntry{36929, "The network comunications quality with is too poor to continue.  Control "
                       "will be removed."},
    StringEntry{36930, "Control not responding to control identifier request.  Control will be "
                       "removed."},
    StringEntry{36931, "Control not responding to application identifier request.  Control will be "
                       "removed."},
    StringEntry{36932, "Control not responding to symbol table request.  Control will be removed."},
    StringEntry{36933, "Control not responding to connect command.  Control will be removed."},
    StringEntry{36934, "A suitable modem could not be loacted on this computer."},
    StringEntry{36939, "The identifier of the control previously at this address has changed.  This "
                       "network definition file is no longer valid."},
    StringEntry{36940, "The application in the control previously at this address has changed.  "
                       "This network definition file is no longer valid."},
    StringEntry{36941, "Communication with the control %1!s! has failed; the connection is being "
                       "disabled."},
    StringEntry{36942, "\nTAPI subsystem disabled. Use serial connection only."},
    StringEntry{36976, "Network Device Error"},
    StringEntry{36977, "Network Transport Error"},
    StringEntry{36979, "Control Reply Error"},
    StringEntry{36980, "Scan Error"},
    StringEntry{36981, "Error"},
    StringEntry{36984, "Error in DDE command"},
    StringEntry{37008, "Unspecified device error."},
    StringEntry{37009, "Input buffer overrun."},
    StringEntry{37010, "Device cannot be opened."},
    StringEntry{37011, "Unable to configure device with desired settings."},
    StringEntry{37012, "Unspecified protocol error."},
    StringEntry{37013, "Invalid slave address."},
    StringEntry{37014, "Invalid reply message syntax."},
    StringEntry{37015, "Message size exceeds receiver's capacity."},
    StringEntry{37016, "Invalid write on a value; new value outside of valid range."},
    StringEntry{37017, "Invalid reply to \"reset control\" request."},
    StringEntry{37018, "Invalid reply to \"shutdown\" request."},
    StringEntry{37019, "Invalid reply to \"get run status\" request."},
    StringEntry{37020, "Invalid reply to \"get communication parameters\" request."},
    StringEntry{37021, "Invalid reply to \"get value handle\" request."},
    StringEntry{37022, "Invalid reply to \"get symbol table size\" request."},
    StringEntry{37023, "Invalid reply to \"get symbol table\" request."},
    StringEntry{37024, "Invalid reply to \"read value\" request."},
    StringEntry{37025, "Invalid reply to \"read time-stampped value\" request."},
    StringEntry{37026, "Invalid reply to \"write value\" request."},
    StringEntry{37027, "Invalid reply to \"save all values\" request."},
    StringEntry{37028, "Invalid reply to \"create table\" request."},
    StringEntry{37029, "Invalid reply to \"destroy table\" request."},
    StringEntry{37030, "Invalid reply to \"add table value\" request."},
    StringEntry{37031, "Invalid reply to \"get table\" request."},
    StringEntry{37032, "Invalid reply to \"get time-stampped table\" request."},
    StringEntry{37033, "Invalid reply to \"destroy all tables\" request."},
    StringEntry{37034, "Invalid reply to \"remove table value\" request."},
    StringEntry{37035, "Invalid reply to \"read RAM\" request."},
    StringEntry{37036, "Invalid reply to \"write RAM\" request."},
    StringEntry{37037, "Invalid reply to \"read non-volital memory\" request."},
    StringEntry{37038, "Invalid reply to \"write non-volital memory\" request."},
    StringEntry{37039, "Invalid reply to \"read program memory\" request."},
    StringEntry{37040, "Invalid reply to \"write program memory\" request."},
    StringEntry{37041, "Invalid reply to \"begin programming\" request."},
    StringEntry{37042, "Invalid reply to \"end programming\" request."},
    StringEntry{37043, "Invalid reply to \"get protocol identifier\" request."},
    StringEntry{37044, "Invalid reply to \"get system identifier\" request."},
    StringEntry{37045, "Invalid reply to \"get control identifier\" request."},
    StringEntry{37046, "Invalid reply to \"set control identifier\" request."},
    StringEntry{37047, "Invalid reply to \"get application identifier\" request."},
    StringEntry{37048, "Device framing error."},
    StringEntry{37049, "Invalid reply to \"get configuration identifier\" request."},
    StringEntry{37050, "Invalid reply to \"set configuration identifier\" request."},
    StringEntry{37051, "Invalid reply to \"get security key\" request."},
    StringEntry{37052, "Invalid reply to \"disable security lockouts\" request."},
    StringEntry{37053, "The control did not reply to the last request."},
    StringEntry{37054, "The last reply from the control was garbled."},
    StringEntry{37055, "The control did not receive the last request."},
    StringEntry{37056, "Received break."},
    StringEntry{37057, "Parity error."},
    StringEntry{37058, "Input buffer overflow."},
    StringEntry{37059, "Output buffer capacity exceeded."},
    StringEntry{37060, "Mode error?"},
    StringEntry{37061, "The control returned a non-zero result to the \"get value table\" request."},
    StringEntry{37062, "Request failed.  Exchanges are pending."},
    StringEntry{37099, "Wrong Command Parameter."},
    StringEntry{37100, "TAPI error:\n"},
    StringEntry{37101, "This operation is attempting to reconfigure a device that is already in use. "
                       " Click OK to continue or Cancel to cancel the operation."},
    StringEntry{37200, "Point-to-Point"},
    StringEntry{37201, "Multidrop"},
    StringEntry{IDS_BUTTON_RETRY, "&Retry"},
    StringEntry{IDS_BUTTON_IGNORE, "&Ignore"},
    StringEntry{IDS_BUTTON_OK, "OK"},
    StringEntry{IDS_BUTTON_YES, "&Yes"},
    StringEntry{IDS_BUTTON_NO, "&No"},
    StringEntry{IDS_BUTTON_CANCEL, "Cancel"},
    StringEntry{IDS_BUTTON_ABORT, "&Abort"},
    StringEntry{IDS_BUTTON_HELP, "Help"},
    StringEntry{37300, "<unnamed device>"},
    StringEntry{37401, "Dialing ..."},
    StringEntry{37402, "Waiting for answer ..."},
    StringEntry{37403, "Line busy"},
    StringEntry{37404, "Could not connect"},
    StringEntry{37405, "Connected"},
    StringEntry{37406, "Waiting to connect ..."},
    StringEntry{37408, "Off hook.  Waiting for dial tone  ..."},
    StringEntry{37409, "Originating call ..."},
    StringEntry{37410, "Modem is in use by another application"},
    StringEntry{37411, "Waiting for remote modem to initialize ..."},
    StringEntry{37412, "Call Dropped."},
    StringEntry{57344, "Quorbus Server"},
    StringEntry{57345, "For Help, press F1"},
    StringEntry{61230, "Communications Port"},
    StringEntry{61696, "Invalid file name: %1"},
    StringEntry{61697, "Failed to open document %1."},
    StringEntry{61698, "Failed to save document %1."},
};

// Compares each entry with the one before it, which is enough to prove the order of the whole
// table. The test is >=, not >, so two entries with the same id fail as well as a descending pair.
constexpr bool SortedUnique()
{
    // Starts at 1 because entry 0 has no predecessor.
    for (std::size_t i = 1; i < kStrings.size(); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// Stops the build when an entry is misplaced, since the binary search in LoadServerString could
// then miss ids that are present. The button ids count too: changing an IDS_BUTTON_ constant may
// require moving its entry.
static_assert(SortedUnique(), "string ids must be ascending and unique");

} // namespace

// The span points into the constant table, so it stays valid for the whole run and nothing is
// copied.
std::span<const StringEntry> ServerStrings() { return kStrings; }

// Overwrites `out` in both outcomes, so a caller that wants to keep an earlier text must test the
// result or use a separate string, as CQuorbusApp::LoadString does.
bool LoadServerString(std::uint32_t id, std::string& out)
{
    // Finds the first entry whose id is not below `id`. For 36914 that is the entry itself; for
    // 36913, which is in a gap, it is also 36914, so the id has to be compared afterwards.
    auto it = std::lower_bound(kStrings.begin(), kStrings.end(), id,
                               [](const StringEntry& s, std::uint32_t v) { return s.id < v; });
    // The end test comes first because an id above the last entry, 61698, gives an iterator that
    // must not be dereferenced.
    if (it == kStrings.end() || it->id != id) {
        out.clear();
        return false;
    }
    out = it->text;
    return true;
}

// A missing id and an entry with empty text look the same here; use LoadServerString where the
// difference matters. Id 0 lies below the first entry, 128, so callers can pass it to mean no
// text.
std::string ServerText(std::uint32_t id)
{
    std::string text;
    LoadServerString(id, text);
    return text;
}

// Copies the pattern in one pass and replaces inserts as it meets them. Inserted arguments are not
// scanned again, so a percent sign inside an argument comes out unchanged. The views in `args`
// need to stay valid only during the call, because the result owns its characters.
std::string FormatInserts(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    // Only a starting size: long arguments can make the result grow beyond the pattern's length.
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Ordinary characters are copied, and so is a percent sign at the very end, which has no
        // character after it to read: "100%" stays "100%".
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char next = pattern[i + 1];
        // Steps over the second percent sign so that it does not start an insert of its own: "%%1"
        // gives "%1", not the first argument.
        if (next == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Any other character after the percent sign, 0 included, makes no insert. Only the
        // percent sign is copied here; the next pass handles the character behind it, so "%d"
        // stays "%d".
        if (next < '1' || next > '9') {
            out += c;
            continue;
        }
        // Maps '1' to 0 and '9' to 8. Only one digit is read, so "%10" is the first argument
        // followed by a literal 0.
        const auto index = static_cast<std::size_t>(next - '1');
        // Moves to the digit; the loop's own increment then passes it.
        i += 1;
        // An optional "!format!" after the number; only strings are inserted here.
        if (i + 1 < pattern.size() && pattern[i + 1] == '!') {
            // Searches behind the opening mark for the closing one. In "control %1!s! has" this
            // leaves i on the second mark, and copying goes on at the blank before "has". Whatever
            // stands between the marks is skipped unread. Without a closing mark i stays on the
            // digit, and the opening mark is copied as ordinary text.
            const std::size_t close = pattern.find('!', i + 2);
            if (close != std::string_view::npos)
                i = close;
        }
        // A number beyond the arguments adds nothing, but its characters have already been passed:
        // "Invalid file name: %1" with no arguments gives "Invalid file name: ".
        if (index < args.size())
            out += *(args.begin() + index);
    }
    return out;
}

// An unknown id gives an empty pattern and so an empty result, whatever the arguments are.
std::string FormatServerText(std::uint32_t id, std::initializer_list<std::string_view> args)
{
    // The temporary string from ServerText lives until the call has returned, so the view of it
    // that FormatInserts reads stays valid.
    return FormatInserts(ServerText(id), args);
}

// Builds the captions on the first call and returns the same object afterwards, so callers may
// keep the reference.
const afx::MsgBoxButtonTexts& ServerButtonTexts()
{
    // The values are matched by position, not by id: OK, Cancel, Abort, Retry, Ignore, Yes, No,
    // Help. This differs from the numeric order of the ids, so keep it in step with the members of
    // MsgBoxButtonTexts.
    static const afx::MsgBoxButtonTexts texts{
        ServerText(IDS_BUTTON_OK),    ServerText(IDS_BUTTON_CANCEL), ServerText(IDS_BUTTON_ABORT),
        ServerText(IDS_BUTTON_RETRY), ServerText(IDS_BUTTON_IGNORE), ServerText(IDS_BUTTON_YES),
        ServerText(IDS_BUTTON_NO),    ServerText(IDS_BUTTON_HELP),
    };
    return texts;
}
