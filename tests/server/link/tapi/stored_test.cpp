// The stored forms: a line with its device configuration, and a call with its 112-byte parameters.

#include "linktapi_fixture.h"

#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/link/tapi/tapiexception.h"

#include <cstring>

using namespace linktapitest;
using tapi::DWORD;

namespace {

// Its five bytes are the 5 in kBlock; a value of another length would shift the offsets after it.
const std::vector<std::uint8_t> kSaved{'c', 'f', 'g', '4', '2'};

// Layout of a stored line and call with the device "Office Modem".
constexpr std::size_t kLineFields = 2 + 2 + 2 + 9;        // new class, schema, name length, "CTAPILine"
// 15 bytes of class record, 4 of callback id, then a length byte and the 12 characters of "Office
// Modem": the size field is at 32 and the block starts at 36.
constexpr std::size_t kConfigSize = kLineFields + 4 + 13; // after the callback id and the name
constexpr std::size_t kConfig = kConfigSize + 4;          // the VARSTRING block
// A VARSTRING header of 24 bytes followed by the configuration, 29 in all.
constexpr std::size_t kBlock = 24 + 5;
// The call's class record is again 15 bytes, its name being as long as "CTAPILine", so the
// parameters start at 36 + 29 + 15 = 80.
constexpr std::size_t kCallParams = kConfig + kBlock + 2 + 2 + 2 + 9;

// Copies bytes instead of casting, so the offset need not be aligned.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Each test starts with one device, "Office Modem", whose provider configuration is kSaved.
class Stored : public LinkTapi {
protected:
    void SetUp() override
    {
        LinkTapi::SetUp();
        fake->AddDevice(Modem("Office Modem"), kSaved);
        Start();
    }

    std::vector<std::uint8_t> Store()
    {
        CTAPILine line(tapiInstance->GetDevices().at(0).get());
        line.Open();
        CTAPICall call(&line);
        DataCall(call).dwBearerMode = tapi::LINEBEARERMODE_PASSTHROUGH;
        afx::CMemFile file;
        afx::CArchive ar(&file, afx::CArchive::store);
        // The line goes first, so the call can store its line as a reference to an object already
        // in the archive.
        ar << &line << &call;
        // Closing flushes the archive into the file; Data is read only after that.
        ar.Close();
        return file.Data();
    }

    // Loads a line and a call; both are owned by the caller afterwards.
    void Load(const std::vector<std::uint8_t>& bytes, std::unique_ptr<CTAPILine>& line,
              std::unique_ptr<CTAPICall>& call)
    {
        afx::CMemFile file(bytes);
        afx::CArchive ar(&file, afx::CArchive::load);
        try {
            CTAPILine* l = nullptr;
            ar >> l;
            // Claimed as soon as it is read, so the line belongs to the caller even if reading the
            // call then throws. After such a failure line may be set while call is still null.
            ar.ClaimObject(l);
            line.reset(l);
            CTAPICall* c = nullptr;
            ar >> c;
            ar.ClaimObject(c);
            call.reset(c);
        } catch (...) {
            ar.Abort();
            throw;
        }
    }
};

} // namespace

TEST_F(Stored, LineAndCallRoundTripAndTheConfigurationIsApplied)
{
    auto bytes = Store();
    // 80 bytes before the parameters, 112 of parameters and 2 for the reference to the line make
    // 194.
    ASSERT_EQ(bytes.size(), kCallParams + 112 + 2);
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 15), "CTAPILine");
    EXPECT_EQ(bytes[2], 1); // schema 1
    EXPECT_EQ(Get32(bytes, kConfigSize), kBlock);
    EXPECT_EQ(Get32(bytes, kConfig + 4), kBlock); // dwNeededSize
    EXPECT_EQ(std::string(bytes.begin() + kConfig + 24, bytes.begin() + kConfig + 29), "cfg42");
    EXPECT_EQ(std::string(bytes.begin() + kConfig + kBlock + 6, bytes.begin() + kConfig + kBlock + 15), "CTAPICall");
    EXPECT_EQ(bytes[kConfig + kBlock + 2], 0); // schema 0
    EXPECT_EQ(Get32(bytes, kCallParams), 112u);
    EXPECT_EQ(Get32(bytes, kCallParams + 4), tapi::LINEBEARERMODE_PASSTHROUGH);
    EXPECT_EQ(Get32(bytes, kCallParams + 16), tapi::LINEMEDIAMODE_DATAMODEM);
    // Archive numbers count classes and objects together from 1: the class CTAPILine is 1, the
    // line itself 2.
    EXPECT_EQ(bytes[kCallParams + 112], 2); // back-reference to the line
    EXPECT_EQ(bytes[kCallParams + 113], 0);

    // The provider now holds something else, so finding kSaved after the load proves that the load
    // wrote it back.
    fake->SetConfig(0, {'o', 't', 'h', 'e', 'r'});
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    Load(bytes, line, call);
    EXPECT_TRUE(line->IsOpen());
    EXPECT_EQ(line->GetDevice(), tapiInstance->GetDevices()[0].get());
    EXPECT_EQ(call->GetLine(), line.get());
    EXPECT_EQ(call->GetCallParams().dwBearerMode, tapi::LINEBEARERMODE_PASSTHROUGH);
    EXPECT_EQ(fake->Config(0), kSaved) << "the stored configuration was not applied";
    call.reset();
}

TEST_F(Stored, DeviceNameThatNoLongerExistsFailsTheLoad)
{
    auto bytes = Store();
    // The old CTAPI goes before the provider is replaced, and Start then builds one that knows
    // only "Another Modem".
    tapiInstance.reset();
    auto other = std::make_shared<tapi::FakeProvider>();
    other->AddDevice(Modem("Another Modem"));
    tapi::SetProvider(other);
    Start();
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    EXPECT_THROW(Load(bytes, line, call), afx::CArchiveException);
    // The line itself fails to load, so it never reaches ClaimObject.
    EXPECT_EQ(line, nullptr);
}

TEST_F(Stored, NoTelephonyFailsTheLoad)
{
    auto bytes = Store();
    // With no CTAPI there is no device list to look the stored name up in; the load has to report
    // that as an archive error.
    tapiInstance.reset();
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    EXPECT_THROW(Load(bytes, line, call), afx::CArchiveException);
}

TEST_F(Stored, BrokenConfigurationBlocksFailTheLoadCleanly)
{
    const auto good = Store();
    // Each mutation breaks one rule of the 29-byte block at 36 or of the call at 80. A string of 6
    // at offset 24 ends at 30, one past the block. Offset 0xFFFFFFFF plus 5 wraps to 4 in 32 bits,
    // so a plain sum would look valid. A call string of 4 at offset 120 lies beyond the 112 bytes.
    struct Case {
        const char* what;
        void (*mutate)(std::vector<std::uint8_t>&);
    } cases[] = {
        {"size below the header", [](std::vector<std::uint8_t>& b) { Put32(b, kConfigSize, 10); }},
        {"size beyond any configuration", [](std::vector<std::uint8_t>& b) { Put32(b, kConfigSize, 0x7FFFFFF0u); }},
        {"size beyond the file", [](std::vector<std::uint8_t>& b) { Put32(b, kConfigSize, 4000); }},
        {"needed size disagrees", [](std::vector<std::uint8_t>& b) { Put32(b, kConfig + 4, 200); }},
        {"used size beyond the block", [](std::vector<std::uint8_t>& b) { Put32(b, kConfig + 8, 200); }},
        {"string offset inside the header", [](std::vector<std::uint8_t>& b) { Put32(b, kConfig + 20, 8); }},
        {"string past the end", [](std::vector<std::uint8_t>& b) { Put32(b, kConfig + 16, 6); }},
        {"offset wraps", [](std::vector<std::uint8_t>& b) { Put32(b, kConfig + 20, 0xFFFFFFFFu); }},
        {"call parameters too short", [](std::vector<std::uint8_t>& b) { Put32(b, kCallParams, 100); }},
        {"call parameters claim more", [](std::vector<std::uint8_t>& b) { Put32(b, kCallParams, 400); }},
        {"call string outside the block",
         [](std::vector<std::uint8_t>& b) { Put32(b, kCallParams + 72, 4), Put32(b, kCallParams + 76, 120); }},
        {"call without a line", [](std::vector<std::uint8_t>& b) { b[kCallParams + 112] = 0; }},
        {"truncated", [](std::vector<std::uint8_t>& b) { b.resize(kCallParams + 50); }},
    };
    for (const auto& c : cases) {
        // Works on a fresh copy, so one case doesn't carry over into the next.
        auto bytes = good;
        c.mutate(bytes);
        std::unique_ptr<CTAPILine> line;
        std::unique_ptr<CTAPICall> call;
        EXPECT_THROW(Load(bytes, line, call), afx::CArchiveException) << c.what;
        // Only the call is checked: the cases that damage the call's part fail after the line was
        // loaded and claimed.
        EXPECT_EQ(call, nullptr) << c.what;
    }
    // The provider refusing a well-formed block is a telephony failure of the load.
    auto bytes = good;
    // The bytes are valid here, so the error keeps its telephony type instead of becoming an
    // archive exception.
    fake->Fail(tapi::Op::SetDevConfig, tapi::LINEERR_INVALPARAM);
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    EXPECT_THROW(Load(bytes, line, call), CTAPIException);
    fake->Fail(tapi::Op::SetDevConfig, 0);
}

TEST_F(Stored, ZeroSizeConfigurationLoadsAsNone)
{
    auto bytes = Store();
    // Keeps the 32 bytes before the size field, puts a size of 0 there and goes on at 65 with the
    // call's class record. The stream shrinks by the 29 bytes of the block.
    std::vector<std::uint8_t> shortened(bytes.begin(), bytes.begin() + kConfigSize);
    shortened.insert(shortened.end(), {0, 0, 0, 0});
    shortened.insert(shortened.end(), bytes.begin() + kConfig + kBlock, bytes.end());
    // This value has to survive: a size of 0 means that nothing is sent to the provider.
    fake->SetConfig(0, {'x'});
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    Load(shortened, line, call);
    EXPECT_TRUE(line->GetDevice()->GetSavedConfig().empty());
    EXPECT_EQ(fake->Config(0), std::vector<std::uint8_t>{'x'});
    call.reset();
}
