/*
 * Keeps made-up controls in memory and answers the tree view's questions about them. Add creates
 * an entry and hands it back for the caller to fill with values. The queries come in with a
 * QBControl reference, which Of turns back into its entry, so nothing is looked up in a running
 * server.
 */
#pragma once

// A network document of made-up controls for the tree view's benchmark and picture.

#include "platform/afx/document.h"
#include "server/app/view/controltreedoc.h"
#include "server/model/control/qbcontrol.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class BenchDoc : public afx::CDocument, public CControlTreeDoc {
public:
    struct Control {
        std::unique_ptr<QBControl> control = std::make_unique<QBControl>();
        std::string name, alias;
        std::vector<std::pair<std::string, std::uint8_t>> values;
    };

    // An MFC document deletes itself when its last view goes, unless this flag is cleared. The
    // programs here keep the document as a local variable, which must not be deleted.
    BenchDoc() { m_bAutoDelete = false; }

    Control& Add(std::string name, std::string alias)
    {
        // Each entry has its own allocation, so the reference returned here stays valid when later
        // calls make the vector grow.
        m_controls.push_back(std::make_unique<Control>());
        m_controls.back()->name = std::move(name);
        m_controls.back()->alias = std::move(alias);
        return *m_controls.back();
    }

    std::vector<QBControl*> GetConnectedControls() const override
    {
        std::vector<QBControl*> out;
        for (const auto& c : m_controls)
            out.push_back(c->control.get());
        return out;
    }
    std::string FindAlias(const QBControl& control) const override { return Of(control).alias; }
    std::string GetTopicName(const std::string& alias) const override { return "plant.net(" + alias + ")"; }
    bool RenameControl(const std::string&, const std::string&) override { return true; }
    std::string GetServiceName() const override { return "OrmixQuorbus"; }
    std::string GetControlName(const QBControl& control) const override { return Of(control).name; }
    void ForEachValue(const QBControl& control,
                      const std::function<void(const std::string&, std::uint8_t)>& fn) const override
    {
        for (const auto& [name, access] : Of(control).values)
            fn(name, access);
    }
    bool HasValues(const QBControl& control) const override { return !Of(control).values.empty(); }

private:
    const Control& Of(const QBControl& control) const
    {
        // Matched by address, so two controls of the same name stay apart.
        for (const auto& c : m_controls)
            if (c->control.get() == &control)
                return *c;
        return *m_controls.front();
    }

    std::vector<std::unique_ptr<Control>> m_controls;
};
