/*
 * Turns DDEML error codes and transaction types into text for error reports, with a default in
 * each switch so that unlisted input still gives a string.
 */
#include "client/lib/eddeerror.h"

namespace client {

std::string DdeErrorText(ddeml::UINT code)
{
    using namespace ddeml;
    switch (code) {
    // The success code has a text of its own, so a caller must test for an error itself rather
    // than expect an empty result.
    case DMLERR_NO_ERROR: return "No error found.";
    case DMLERR_ADVACKTIMEOUT: return "Start advise ack timeout.";
    case DMLERR_BUSY: return "Busy.";
    case DMLERR_DATAACKTIMEOUT: return "Data ack timeout.";
    case DMLERR_DLL_NOT_INITIALIZED: return "Dll was not initialized.";
    case DMLERR_DLL_USAGE: return "Dll usage incorrect.";
    case DMLERR_EXECACKTIMEOUT: return "Execute ack timeout.";
    case DMLERR_INVALIDPARAMETER: return "Invalid parameter.";
    case DMLERR_LOW_MEMORY: return "Memory is low.";
    case DMLERR_MEMORY_ERROR: return "Memory error.";
    case DMLERR_NOTPROCESSED: return "Message was not processed.";
    case DMLERR_NO_CONV_ESTABLISHED: return "No conversation was established.";
    case DMLERR_POKEACKTIMEOUT: return "Poke ack timeout.";
    case DMLERR_POSTMSG_FAILED: return "Post message failed.";
    case DMLERR_REENTRANCY: return "Re entrancy.";
    case DMLERR_SERVER_DIED: return "Server died.";
    case DMLERR_SYS_ERROR: return "System error.";
    case DMLERR_UNADVACKTIMEOUT: return "Unadvise ack timeout.";
    case DMLERR_UNFOUND_QUEUE_ID: return "Unfound queue id.";
    default: return "Error code not in list of error values.";
    }
}

std::string DdeTransactionKind(ddeml::UINT type)
{
    using namespace ddeml;
    // The labels are masked like the input because the XTYP constants carry class bits too. In
    // standard DDEML, XTYP_REQUEST is 0x20B0 and the mask 0x00F0, so both sides become 0xB0; an
    // unmasked label would not match.
    switch (type & XTYP_MASK) {
    case XTYP_ADVSTART& XTYP_MASK: return "Start Advise";
    case XTYP_REQUEST& XTYP_MASK: return "Request";
    case XTYP_EXECUTE& XTYP_MASK: return "Execute";
    case XTYP_POKE& XTYP_MASK: return "Poke";
    case XTYP_ADVSTOP& XTYP_MASK: return "Stop Advise";
    default: return "?";
    }
}

} // namespace client
