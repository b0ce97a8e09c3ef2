#pragma once

// The link dialogs on the scripted telephony provider, with a driven tick, a scratch profile, the
// scripted message boxes and a document that records what the dialogs ask of it.

#include "platform/afx/winapp.h"
#include "platform/comm/portmap.h"
#include "platform/win/tick.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/link/tapi/ctapiaddress.h"
#include "tests/server/link/tapi/linktapi_fixture.h"
#include "tests/support/qtapplication.h"
#include "tests/support/scriptedboxes.h"
#include "tests/support/tempdir.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <fcntl.h>
#include <set>
#include <stdlib.h>

namespace dialogstest {

// Two countries and two dialling locations, Redmond (area 425) the current one.
inline const char* const kLocations = R"(
[country]
id=1
code=1
name=United States of America
same-area=G
long-distance=1FG
international=011EFG
[country]
id=44
code=44
name=United Kingdom
same-area=G
long-distance=0FG
international=00EFG
[location]
id=7
name=Redmond
country=1
city=425
[location]
id=8
name=London
country=44
city=20
[current]
location=7
)";


// One widget application for the whole binary, whichever of its files registers it.
inline const auto* const g_qtApplication = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// A pseudo-terminal standing in for a serial port; the slave's path is the port's device.
class Pty {
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        m_slave = ::ptsname(m_master);
    }
    ~Pty() { ::close(m_master); }
    const std::string& Slave() const { return m_slave; }

private:
    int m_master = -1;
    std::string m_slave;
};

class FakeDocument : public CLinkDocument {
public:
    LinkFields fields;
    CTAPI* tapi = nullptr;
    std::set<int> held;      // ports this document holds
    std::vector<int> tested; // every TestPort, in order
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    int destroyedCalls = 0;
    bool modified = false;

    LinkFields& GetLinkFields() override { return fields; }
    int TestPort(const ComPort& port) override
    {
        tested.push_back(port.GetNumber());
        return held.count(port.GetNumber()) ? 2 : TestPortOpen(port);
    }
    CTAPI* GetTapi() override { return tapi; }
    CTAPICall* GetCall() override { return call.get(); }
    void DestroyCall() override
    {
        if (call)
            ++destroyedCalls;
        call.reset();
    }
    void SetModifiedFlag() override { modified = true; }

    // A data call on a new line of the device, as the document makes it before the connect dialog.
    void PrepareCall(CTAPIDevice* device)
    {
        call.reset();
        line = std::make_unique<CTAPILine>(device);
        line->Open();
        call = std::make_unique<CTAPICall>(line.get());
        linktapitest::DataCall(*call);
    }
};

class Dialogs : public linktapitest::LinkTapi {
protected:
    std::unique_ptr<testsupport::TempDir> m_profile;
    std::string m_profileDir;
    std::unique_ptr<afx::CWinApp> m_app;
    testsupport::ScriptedBoxes boxes;
    win::ManualTickSource tick{1000};
    std::unique_ptr<win::ScopedTickSource> m_ticks;
    FakeDocument doc;

    void SetUp() override
    {
        LinkTapi::SetUp();
        m_profile = std::make_unique<testsupport::TempDir>("qbdlg");
        m_profileDir = m_profile->Path();
        ::setenv("QB_REGISTRY_USER", (m_profileDir + "/user.reg").c_str(), 1);
        m_app = std::make_unique<afx::CWinApp>("Quorbus Server");
        m_app->SetRegistryKey("Brenmar");
        m_ticks = std::make_unique<win::ScopedTickSource>(tick);
        RegisterDialogArt();
    }
    void TearDown() override
    {
        doc.call.reset();
        doc.line.reset();
        LinkTapi::TearDown();
        m_ticks.reset();
        m_app.reset();
        ::unsetenv("QB_REGISTRY_USER");
        m_profile.reset();
        comm::ClearComPortPaths();
    }
    // Telephony with the given modems.
    void StartTapi(std::initializer_list<tapi::DeviceInfo> modems)
    {
        for (const auto& m : modems)
            fake->AddDevice(m, {'c', 'f', 'g'});
        Start();
        doc.tapi = tapiInstance.get();
    }
    int Setting(const char* entry, int fallback = -99) const
    {
        return m_app->GetProfileInt("Default Settings", entry, fallback);
    }
    void SetSetting(const char* entry, int value) const { m_app->WriteProfileInt("Default Settings", entry, value); }
    // Lets the driven time pass and handles what became due.
    void Advance(unsigned ms)
    {
        tick.Advance(ms);
        win::PumpMessages();
    }
};

inline std::string Text(QWidget* w)
{
    if (auto* label = dynamic_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* edit = dynamic_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    return "<no text control>";
}

// Runs `during` inside the modal loop of `dialog`; a dialog the script left open is cancelled
// (and reported) so a test never hangs.
template <class Dlg, class Fn>
int RunModal(Dlg& dialog, Fn during)
{
    QTimer::singleShot(0, &dialog, [&] {
        during();
        if (dialog.isVisible() && dialog.IsModal()) {
            ADD_FAILURE() << "dialog " << dialog.GetResourceId() << " still open after the script";
            dialog.EndDialog(-1);
        }
    });
    return dialog.DoModal();
}

} // namespace dialogstest
