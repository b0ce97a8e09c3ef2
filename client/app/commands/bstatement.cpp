/*
 * Fills each statement by pulling tokens from the script in the order they stand in the file.
 * NextParameter moves the script's position on, so the sequence of calls here defines the layout
 * of each statement.
 */
#include "client/app/commands/bstatement.h"

#include "client/app/commands/bdownloadscript.h"

namespace client {

void TBProductStatement::ReadParameters() { m_productID = Script().NextParameter(Kind::Product); }

void TBBeginStatement::ReadParameters()
{
    m_start = TBDownloadScript::ReadAddress(Script(), Script().NextParameter(Kind::Begin));
    m_end = TBDownloadScript::ReadAddress(Script(), Script().NextParameter(Kind::Begin));
}

// For the tokens 00001000, 3, 0A, 1B, FF the address becomes 0x1000, the count 3, and the loop
// appends 0x0A, 0x1B and 0xFF.
void TBWriteStatement::ReadParameters()
{
    m_address = TBDownloadScript::ReadAddress(Script(), Script().NextParameter(Kind::Write));
    const std::int32_t count = TBDownloadScript::ReadCount(Script(), Script().NextParameter(Kind::Write));
    // The count is only believed as far as its bytes are there.
    for (std::int32_t i = 0; i < count; ++i)
        m_bytes.push_back(TBDownloadScript::ReadByte(Script(), Script().NextParameter(Kind::Write)));
}

void TBEndStatement::ReadParameters() {}

} // namespace client
