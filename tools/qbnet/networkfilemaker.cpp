/*
 * Runs the server's application without a user: it opens a new network document, answers the link
 * settings, waits until the controls found are ready and saves the document. The answer is queued
 * before the document is opened, because the dialog blocks that call. Boxes the server shows are
 * recorded instead, and one is enough to end the wait and fail the run. The document must be
 * closed before the application is shut down.
 */
#include "tools/qbnet/networkfilemaker.h"

#include "platform/afx/countingmsgboxpresenter.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/doc/networktemplate.h"
#include "server/app/quorbusapp.h"
#include "server/model/control/qbcontrol.h"
#include "tools/qbnet/unattendedpresenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace qbnet {

namespace {

// The item of a list whose data is `data`; -1 when none.
int IndexOfData(const afx::CComboBox& list, std::uintptr_t data)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItemData(i) == data)
            return i;
    return -1;
}

// Compares the whole text, so 9600 does not find 19200. The first match wins.
int IndexOfText(const afx::CComboBox& list, const std::string& text)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetLBText(i) == text)
            return i;
    return -1;
}

// Lists the choices for an error message, joined by commas.
std::string ItemsOf(const afx::CComboBox& list)
{
    std::string items;
    for (int i = 0; i < list.GetCount(); ++i)
        items += (items.empty() ? "" : ", ") + list.GetLBText(i);
    return items.empty() ? "none" : items;
}

// Answers the link settings as a user would: picks the items, then presses OK, or Cancel with the
// reason when an item is not offered. Picking goes through the list as a click does, so the
// dialog refills the rates for the port it shows.
void AnswerLinkSettings(const QbnetOptions& options, std::string& error)
{
    // The cast gives null both when no modal dialog is up and when another one is.
    auto* dialog = dynamic_cast<CNetOptions*>(QApplication::activeModalWidget());
    if (!dialog) {
        error = "the link settings did not show";
        return;
    }
    auto* ports = dialog->Item<afx::CComboBox>(dlg::IDC_PORT_LIST);
    auto* modes = dialog->Item<afx::CComboBox>(dlg::IDC_MODE_LIST);
    auto* bauds = dialog->Item<afx::CComboBox>(dlg::IDC_BAUD_LIST);
    const int port = IndexOfData(*ports, options.port);
    if (port < 0) {
        error = "COM" + std::to_string(options.port) + " cannot be opened (free ports: " + ItemsOf(*ports) +
                "; MaxComPortNumber limits the list)";
    } else {
        // The port must be set before the rate is looked up, since the rates offered depend on it.
        ports->setCurrentIndex(port);
        modes->setCurrentIndex(IndexOfData(*modes, 0)); // point-to-point
        // 0 means that no rate was asked for, and the dialog's own choice stays.
        if (options.baud != 0) {
            const int baud = IndexOfText(*bauds, std::to_string(options.baud));
            if (baud < 0)
                error = "no baud rate " + std::to_string(options.baud) + " (offered: " + ItemsOf(*bauds) + ")";
            else
                bauds->setCurrentIndex(baud);
        }
    }
    // The error must be empty on entry, because it decides between OK and Cancel here. The click
    // ends the dialog and lets the blocked open call go on.
    if (auto* button = dialog->Item<QPushButton>(error.empty() ? IDOK : IDCANCEL))
        button->click();
}

// The count is checked because all_of is true for an empty map, which would pass as ready before
// any control was found.
bool AllReady(const CNetworkMap& map)
{
    return map.GetCount() > 0 && map.GetPending() == 0 && std::ranges::all_of(map.GetEntries(), [](const auto& entry) {
               return entry.second->GetStep() == CControlProperties::Step::Ready;
           });
}

} // namespace

NetworkFileMaker::Result NetworkFileMaker::Make(const QbnetOptions& options)
{
    Result result;
    // Declared before the application so that both presenters outlive it; locals are destroyed in
    // reverse order.
    UnattendedPresenter boxes;
    afx::CountingMsgBoxPresenter counting(boxes);
    RegisterDialogArt();

    CQuorbusApp app;
    app.m_makeTemplate = [&app] { return MakeNetworkTemplate(app); };
    if (!app.InitInstance()) {
        result.error = "the server's application did not start";
        app.ExitInstance();
        return result;
    }
    afx::CDocTemplate& docs = *app.GetDocTemplates().front();
    // Compares pointers only and never looks into the document, so it can be asked about one that
    // has already been closed and deleted.
    auto isOpen = [&docs](const CQuorbusDoc* doc) {
        return std::ranges::find(docs.GetDocuments(), doc) != docs.GetDocuments().end();
    };

    std::string error;
    QObject answering; // the answer never runs after this call
    // The timer fires from the dialog's own event loop, while the open call below is still waiting
    // in it.
    QTimer::singleShot(0, &answering, [&] { AnswerLinkSettings(options, error); });
    auto* doc = dynamic_cast<CQuorbusDoc*>(docs.OpenDocumentFile({}));

    if (doc) {
        // The frame's clock drives the scan and the map's workflows; wait on them with the
        // program's own loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutS);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            // The open check comes before the document is used below, as it may have closed since
            // the last poll.
            if (boxes.AnyShown() || !isOpen(doc) || std::chrono::steady_clock::now() > deadline) {
                loop.quit();
                return;
            }
            const CNetworkMap* map = doc->GetNetworkMap();
            if (!doc->IsScanning() && map && AllReady(*map))
                loop.quit();
        });
        poll.start(50);
        loop.exec();
    }

    // The order matters: a cancelled dialog also leaves no document, and its reason says more than
    // the general message further down.
    if (boxes.AnyShown()) {
        result.error = boxes.FirstText();
    } else if (!error.empty()) {
        result.error = error;
    } else if (!doc || !isOpen(doc)) {
        result.error = "the network document was not made";
    } else if (!doc->GetNetworkMap() || !AllReady(*doc->GetNetworkMap())) {
        result.error = "no control was ready within " + std::to_string(options.timeoutS) + " s";
    } else {
        // Works on the text of the path, so the file need not exist yet.
        const std::string path = std::filesystem::absolute(options.output).lexically_normal().string();
        // A box shown while saving counts as a failure even when DoSave reports success.
        if (doc->DoSave(path, true) && !boxes.AnyShown()) {
            result.written = true;
            for (const auto& [alias, entry] : doc->GetNetworkMap()->GetEntries()) {
                const QBControl* control = doc->GetNetworkMap()->GetControl(alias);
                const std::string name = control ? control->GetName() : std::string();
                // Alias P1 with the name Press is listed as "P1 (Press)"; a missing or equal name
                // leaves the alias alone.
                result.controls.push_back(name.empty() || name == alias ? alias : alias + " (" + name + ")");
            }
        } else {
            result.error = boxes.AnyShown() ? boxes.FirstText() : "the file was not saved";
        }
    }
    // Skipped when the document has already closed by itself.
    if (doc && isOpen(doc))
        doc->OnCloseDocument();
    app.ExitInstance();
    return result;
}

} // namespace qbnet
