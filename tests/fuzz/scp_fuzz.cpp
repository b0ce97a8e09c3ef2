// Feeds arbitrary bytes to the application script reader as a whole file. Reading must end; a
// script read whole keeps the rules (a product first when there is one, writes only after a
// begin, every write with at least one byte, nothing after a second end), and a refused one keeps
// no statements and names a line of the file. The sanitizers report crashes, leaks and undefined
// behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/app/commands/bdownloadscript.h"
#include "platform/vcl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using client::TBStatement;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    for (std::size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    lines += size > 0 && data[size - 1] != '\n';
    client::TBDownloadScript script;
    try {
        script.LoadText("fuzz.scp", text);
    } catch (const vcl::Exception&) {
        const auto* error = script.Error();
        if (!error || script.StatementCount() != 0 || script.NextStatement() != nullptr)
            std::abort();
        if (error->LineNumber() < 0 || error->LineNumber() > lines || error->Detail().empty())
            std::abort();
        return 0;
    }
    if (script.Error() || size == 0)
        std::abort();
    bool begun = false;
    bool ended = false;
    for (int i = 0; i < script.StatementCount(); ++i) {
        const TBStatement* s = script.NextStatement();
        if (s != script.Statement(i))
            std::abort();
        switch (s->GetKind()) {
        case TBStatement::Kind::Product:
            if (i != 0)
                std::abort();
            break;
        case TBStatement::Kind::Begin:
            if (ended)
                std::abort();
            begun = true;
            break;
        case TBStatement::Kind::Write: {
            const auto* w = static_cast<const client::TBWriteStatement*>(s);
            if (!begun || ended || w->Count() < 1 || w->Bytes().size() > size)
                std::abort();
            break;
        }
        case TBStatement::Kind::End:
            if (ended)
                std::abort();
            ended = true;
            break;
        }
    }
    if (script.NextStatement() != nullptr)
        std::abort();
    return 0;
}
