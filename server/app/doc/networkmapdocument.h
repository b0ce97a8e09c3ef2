#pragma once

// What a network map and its entries ask of the document that owns them: the network whose
// controls they add, the document's message box, the busy and idle states of its views, the
// topic of a control that passed, and short-lived notices. CQuorbusDoc implements it; tests use
// a fake. User-interface thread only.

#include <cstdint>

class CServerMsgBox;
class QBControl;
class QBNetwork;

class NetworkMapDocument {
public:
    virtual ~NetworkMapDocument() = default;

    virtual QBNetwork* GetNetwork() const = 0;
    virtual CServerMsgBox* GetMessageBox() const = 0;
    // Status bar text by string id, then view hint 2.
    virtual void SetBusy(std::uint32_t statusTextId) = 0;
    // Status bar text 57345 and view hint 3.
    virtual void SetIdle() = 0;
    // A control passed its workflow: it gets its DDE topic.
    virtual void OnControlAdded(QBControl* control) = 0;
    // A message by id in a box of the main frame: modal (returns when answered) or modeless.
    virtual void ShowNotice(std::uint32_t messageId, bool modal) = 0;
};
