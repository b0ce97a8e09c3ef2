// Saves a picture of each link dialog into the folder given as the first argument, on the
// scripted telephony provider with one modem and COM1/COM2 on pseudo-terminals.

#include "platform/afx/winapp.h"
#include "platform/comm/portmap.h"
#include "platform/tapi/fakeprovider.h"
#include "platform/win/qt/messagepump.h"
#include "server/app/dialogs/condlg.h"
#include "server/app/dialogs/dialdialog.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/disconnectdlg.h"
#include "server/app/dialogs/erroroptions.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/dialogs/readsymbdlg.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapiline.h"
#include "tests/support/tempdir.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>

namespace {

// Stands in for the application's document, so the dialogs can be built without one. It owns the
// line and the call but only borrows the TAPI object. The call is declared after the line because
// it is built on the raw line pointer: members are destroyed in reverse order, so the call goes
// first.
class Document : public CLinkDocument {
public:
    LinkFields fields;
    CTAPI* tapi = nullptr;
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPICall> call;
    LinkFields& GetLinkFields() override { return fields; }
    int TestPort(const ComPort& port) override { return TestPortOpen(port); }
    CTAPI* GetTapi() override { return tapi; }
    CTAPICall* GetCall() override { return call.get(); }
    void DestroyCall() override { call.reset(); }
    void SetModifiedFlag() override {}
};

// DoModal blocks until the dialog ends, so the picture is taken from a zero timer queued
// beforehand, which fires inside the dialog's own event loop. The lambda may capture by reference
// because Shoot is still waiting in DoModal while it runs.
void Shoot(afx::CDialog& dialog, const std::string& file, const std::function<void()>& before = {})
{
    QTimer::singleShot(0, &dialog, [&] {
        if (before)
            before();
        // Handles pending layout and paint events, including any that the before step caused, so
        // that the grab shows the settled dialog.
        QApplication::processEvents();
        dialog.grab().save(QString::fromStdString(file));
        std::printf("%s\n", file.c_str());
        // Without this DoModal would never return and the run would stop at the first picture.
        dialog.EndDialog(2);
    });
    dialog.DoModal();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: appdialogs_shots <folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    testsupport::TempDir scratchDir("qbshots");
    // The provider folder and the user registry are pointed here before the application objects
    // exist, so the run works on throwaway settings.
    const std::string scratch = scratchDir.Path();
    ::setenv("QB_TAPI_DIR", scratch.c_str(), 1);
    ::setenv("QB_REGISTRY_USER", (scratch + "/user.reg").c_str(), 1);
    QApplication app(argc, argv);
    win::qt::MessagePump pump;
    afx::CWinApp winApp("Quorbus Server");
    RegisterDialogArt();

    int masters[2];
    // Index 0 becomes COM1 and index 1 COM2. The masters stay open until the end of main, since a
    // pseudo-terminal's slave path is usable only while its master is open.
    for (int i = 0; i < 2; ++i) {
        masters[i] = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(masters[i]);
        ::unlockpt(masters[i]);
        comm::SetComPortPath(static_cast<unsigned>(i + 1), ::ptsname(masters[i]));
    }
    winApp.WriteProfileInt("Default Settings", "MaxComPortNumber", 2);

    auto fake = std::make_shared<tapi::FakeProvider>();
    tapi::DeviceInfo modem;
    modem.name = "Office Modem";
    fake->AddDevice(modem, {1, 2, 3});
    fake->ScriptCall({0, 0, {}, true});
    // The provider has to be in place before Initialize, so that the device list read below holds
    // the scripted modem.
    tapi::SetProvider(fake);
    CTAPI tapiInstance;
    tapiInstance.Initialize("Quorbus Server");

    Document doc;
    doc.tapi = &tapiInstance;
    doc.fields.countryCode = 1;
    doc.fields.areaCode = "206";
    doc.fields.number = "5550100";
    // A borrowed pointer. With an empty device list, at throws instead of handing the dialogs a
    // bad device.
    CTAPIDevice* device = tapiInstance.GetDevices().at(0).get();

    {
        CTAPIDevice* chosen = nullptr;
        CNetOptions serial(doc, chosen);
        Shoot(serial, out + "/netoptions-serial.png");
        CNetOptions modems(doc, chosen, true);
        Shoot(modems, out + "/netoptions-modem.png");
    }
    {
        CDialDialog dial(doc, device);
        Shoot(dial, out + "/dial.png");
    }
    {
        // From here GetCall returns a call instead of null. Line and call are kept in the
        // document, not in this block, so they outlast the connect dialog unless DestroyCall
        // resets the call.
        doc.line = std::make_unique<CTAPILine>(device);
        doc.line->Open();
        doc.call = std::make_unique<CTAPICall>(doc.line.get());
        doc.call->GetCallParams().dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
        CConnectDlg connect(doc, device);
        Shoot(connect, out + "/connect.png");
    }
    {
        CDisconnectDlg disconnect(doc);
        Shoot(disconnect, out + "/disconnect.png");
    }
    {
        ErrorOptionValues values;
        CErrorOptions options(values);
        Shoot(options, out + "/erroroptions.png");
    }
    {
        // This window is shown modeless, so there is no modal loop for Shoot to work in and the
        // events are pumped by hand before the grab.
        ReadSymbDlg reading;
        reading.Show();
        QApplication::processEvents();
        reading.grab().save(QString::fromStdString(out + "/readsymb.png"));
        std::printf("%s/readsymb.png\n", out.c_str());
    }
    // Released from the top down: the call uses the line, and the line uses a device of the TAPI
    // object. The pseudo-terminals are closed last.
    doc.call.reset();
    doc.line.reset();
    tapiInstance.Shutdown();
    for (int m : masters)
        ::close(m);
    return 0;
}
