#pragma once

// What the control tree view asks of its network document; the document implements it next to
// afx::CDocument. Controls are the document's (not owned by the view) and stay alive while the
// document has them in its network; the view keeps a control pointer only between a full update
// or hint 4 and the next clear. User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QBControl;

class CControlTreeDoc {
public:
    virtual ~CControlTreeDoc() = default;

    // The controls of the network whose connection is connected, in network order.
    virtual std::vector<QBControl*> GetConnectedControls() const = 0;
    // The control's alias in the network map; empty when it has none.
    virtual std::string FindAlias(const QBControl& control) const = 0;
    // "plant.net(alias)".
    virtual std::string GetTopicName(const std::string& alias) const = 0;
    // True after the rename.
    virtual bool RenameControl(const std::string& oldAlias, const std::string& newAlias) = 0;
    // The DDE service name of the main frame's server.
    virtual std::string GetServiceName() const = 0;

    // For GetConnectedControls: the control has a connection and it is connected (link state 3).
    static bool IsConnected(const QBControl& control);

    // By default the control's own name and value set; overridden by test documents.
    virtual std::string GetControlName(const QBControl& control) const;
    // Each value's name and access kind, in value-set order.
    virtual void ForEachValue(const QBControl& control,
                              const std::function<void(const std::string& name, std::uint8_t access)>& fn) const;
    virtual bool HasValues(const QBControl& control) const;
};
