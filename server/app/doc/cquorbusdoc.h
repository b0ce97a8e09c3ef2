#pragma once

// The server's document: one network definition. It owns the serial link (a COM port, or a modem
// call whose port it borrows), the network of controls on it, the network map that gives each
// control its alias, and the message box through which the link layer reports. A new or opened
// document brings the link up and offers every control that passes its workflow as the DDE topic
// "<file name part>(<alias>)"; closing takes the topics away, hangs up and closes the port. It
// turns the frame's clock into network ticks, routes the device's events to the network, counts
// device errors, and carries Scan Network, Error options and Statistics.
//
// Topics are always found through their control, never by name alone; a topic name that another
// control already offers is never given a second time (the control gets no topic, the rename or
// the renaming Save As is refused, with a message). While a scan runs there is no map, and the
// commands that need one are disabled.
//
// Needs the application's main frame (CMainFrame) for the DDE service, TAPI, the status bar and
// the document list. User-interface thread only; modal boxes shown from a tick or an event run a
// loop in which further ticks and events are handled. Reading and writing files: docstore.cpp.

#include "platform/afx/document.h"
#include "platform/afxui/qtmsgboxpresenter.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/doc/networkmapdocument.h"
#include "server/app/mainframe.h"
#include "server/app/view/controltreedoc.h"
#include "server/link/core/callbacks.h"
#include "server/link/serial/wincommdev.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CNetworkMap;
class CServerMsgBox;
class CTAPICall;
class CTAPIDevice;
class CTAPILine;
class DdeTopic;
class QBNetwork;
class QuorbusDdeServer;
class ScanningDialog;

class CQuorbusDoc : public afx::CDocument,
                    public CLinkDocument,
                    public CControlTreeDoc,
                    public FrameDocument,
                    public NetworkMapDocument {
public:
    CQuorbusDoc();
    ~CQuorbusDoc() override;
    CQuorbusDoc(const CQuorbusDoc&) = delete;
    CQuorbusDoc& operator=(const CQuorbusDoc&) = delete;

    // Framework. A failed new document closes what it opened and returns false.
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override; // docstore.cpp
    bool OnSaveDocument(const std::string& path) override; // docstore.cpp
    void Serialize(afx::CArchive& ar) override;            // docstore.cpp
    // Safe on a half-built document (no map, network or device).
    void OnCloseDocument() override;
    bool OnCmdMsg(std::uint32_t id, int code, afx::CCmdUI* ui) override;

    // Commands.
    void OnScanNetwork();
    void OnErrorOptions();
    void OnStatistics();
    // Scan Network, Error options, Save and Save As need a map: not while a scan runs.
    bool CanUseMap() const;

    // FrameDocument
    void OnClockTick(std::uint32_t elapsedMs) override;
    void OnControlFailed(Connection* connection) override;

    void OnDeviceEvent(std::uint16_t eventMask);
    void ScanNetwork();
    void OnScanDone();
    bool IsScanning() const { return m_scanning; }

    // NetworkMapDocument
    QBNetwork* GetNetwork() const override { return m_network.get(); }
    CServerMsgBox* GetMessageBox() const override { return m_msgBox.get(); }
    void SetBusy(std::uint32_t statusTextId) override;
    void SetIdle() override;
    void OnControlAdded(QBControl* control) override;
    void ShowNotice(std::uint32_t messageId, bool modal) override;

    // CLinkDocument
    LinkFields& GetLinkFields() override { return m_link; }
    // 0 free, 1 cannot be opened (also no port and the modem port), 2 this document holds it.
    int TestPort(const ComPort& port) override;
    CTAPI* GetTapi() override;
    CTAPICall* GetCall() override { return m_call.get(); }
    void DestroyCall() override;
    void SetModifiedFlag() override { afx::CDocument::SetModifiedFlag(true); }
    void SetModifiedFlag(bool modified) override { afx::CDocument::SetModifiedFlag(modified); }

    // CControlTreeDoc
    std::vector<QBControl*> GetConnectedControls() const override;
    // The alias of the map entry that holds the control (by its name when no entry holds it).
    std::string FindAlias(const QBControl& control) const override;
    std::string GetTopicName(const std::string& alias) const override;
    // Refused (false) for an empty alias, an unknown one, a taken one, or a topic name another
    // control offers.
    bool RenameControl(const std::string& oldAlias, const std::string& newAlias) override;
    std::string GetServiceName() const override;

    // The path after its last "/" (the title without a path).
    std::string GetFileNamePart() const { return FileNamePartOf(GetPathName()); }
    std::string FileNamePartOf(const std::string& path) const;
    // The control's topic, found through the control; null when it has none.
    DdeTopic* FindTopicOf(const QBControl* control) const;

    // For the file loader (docstore.cpp).
    // After a successful load: joins the frame's document list, starts the device, hint 3.
    void FinishOpen();
    // After a successful save under newPath: every topic takes the new file name part, unless
    // one of the new names is offered by another control (then every topic keeps its name and
    // that is reported). False in that case.
    bool RenameTopicsForPath(const std::string& newPath);
    void SetMessageBox(std::unique_ptr<CServerMsgBox> box);
    void SetNetwork(std::unique_ptr<QBNetwork> network);
    void SetDevice(std::unique_ptr<WinCommDev> device);
    void SetNetworkMap(std::unique_ptr<CNetworkMap> map);
    void SetLine(std::unique_ptr<CTAPILine> line);
    void SetCall(std::unique_ptr<CTAPICall> call);

    WinCommDev* GetDevice() const { return m_device.get(); }
    CNetworkMap* GetNetworkMap() const { return m_map.get(); }
    CTAPILine* GetLine() const { return m_line.get(); }
    std::uint32_t GetMode() const { return m_link.mode; }
    const ComPort& GetPort() const { return m_link.port; }
    std::uint32_t GetBaudCode() const { return m_link.baudCode; }
    std::uint32_t GetDeviceErrorCount() const { return m_deviceErrors; }
    bool IsFirstTick() const { return m_firstTick; }
    ScanningDialog* GetScanningDialog() const { return m_scanningDialog.get(); }

    // The device errors a tick or an event only counts.
    static bool IsDeviceError(std::uint32_t messageId);

private:
    CMainFrame* Frame() const;
    QuorbusDdeServer* DdeServer() const;
    void SetStatusText(std::uint32_t id) const;
    void Hint(std::intptr_t code, const std::string& text = {});
    void MakeMessageBox();
    // New document: the link dialogs and the device; false (reported, all closed) on failure.
    bool OpenLink(CTAPIDevice* device);
    bool StartNetwork();
    void DeleteTopics();
    void CloseLink();
    void CloseScanningDialog();
    void StartScan();
    // Another control (of any document) already offers this topic name.
    bool NameTakenByOther(const std::string& topicName, const QBControl* control) const;
    void ReportTopicTaken(const std::string& topicName) const;

    std::unique_ptr<CServerMsgBox> m_msgBox;
    std::unique_ptr<CServerMsgBox> m_notices; // messages of the map's workflows
    afx::QtMsgBoxOwner m_boxOwner;
    std::unique_ptr<CNetworkMap> m_map;
    std::unique_ptr<QBNetwork> m_network;
    std::unique_ptr<WinCommDev> m_device;
    std::unique_ptr<CTAPILine> m_line;
    std::unique_ptr<CTAPICall> m_call;
    std::unique_ptr<ScanningDialog> m_scanningDialog;
    LinkFields m_link;
    bool m_firstTick = true;
    bool m_scanning = false;
    bool m_registered = false;
    std::uint32_t m_deviceErrors = 0;
    NotifyEvent<CQuorbusDoc> m_scanDone;
    WinCommDevEventDispatch<CQuorbusDoc> m_deviceEvent;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
