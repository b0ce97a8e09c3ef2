#pragma once

// The network map of one document: an alias per control (the name in its DDE topic) with the
// identifiers the control had, and the link's error options. It also runs the add-control
// workflow of every entry (ccontrolproperties.h): a scanned control has its identifiers and
// symbol table read, a control listed in a file is reconnected and checked; only a control that
// passes gets its topic, through the document.
//
// Owns its entries; the document and the controls are not owned (the network owns the controls,
// and the map must be deleted before the network). Entries end their workflow by calling
// RemoveControl or OnControlReady last, since RemoveControl deletes the entry. User-interface
// thread only.
//
// Loading a file (docstore.cpp): the default constructor reads the settings; the loader then sets
// the error options, the document and each entry (AddLoadedEntry), and starts each entry's
// verification (CControlProperties::StartVerification) once the entry is complete.

#include "platform/afx/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CControlProperties;
class CServerMsgBox;
class NetworkMapDocument;
class QBControl;
class QWidget;

class CNetworkMap : public afx::CObject {
    AFX_DECLARE_SERIAL(CNetworkMap)

public:
    // Keyed by alias, compared with case.
    using Entries = std::map<std::string, std::unique_ptr<CControlProperties>>;

    // The map of a network just scanned: reads the defaults, makes the document busy and starts
    // the workflow of every connected control of its network; goes idle at once when it started
    // none.
    explicit CNetworkMap(NetworkMapDocument* document);
    // For the loader: no document and no entries yet; the settings are read.
    CNetworkMap();
    ~CNetworkMap() override;
    CNetworkMap(const CNetworkMap&) = delete;
    CNetworkMap& operator=(const CNetworkMap&) = delete;

    void Serialize(afx::CArchive& ar) override;

    // Starts the workflow of a scanned control whose connection is connected; others are skipped.
    void AddControl(QBControl* control);

    // The alias of the first entry (in key order) whose control identifier is controlID; empty
    // when none.
    std::string FindAlias(const std::string& controlID) const;
    // The alias of the entry that holds this very control; empty when none.
    std::string FindAliasOf(const QBControl* control) const;
    std::string GetControlID(const std::string& alias) const;
    QBControl* GetControl(const std::string& alias) const;
    // Moves the entry holding controlID to newKey; false (nothing changed) when no entry holds it
    // or newKey is used.
    bool MoveEntry(const std::string& controlID, const std::string& newKey);
    // Moves the entry of this very control to newKey; false as above.
    bool MoveEntryOf(const QBControl* control, const std::string& newKey);
    // Ends a failed workflow: status 0 is reported as poor communications; the entry of the
    // control is deleted (the control stays in the network); the document goes idle when no
    // scanned workflow is left.
    void RemoveControl(QBControl* control, std::uint32_t status, std::uint8_t result);
    // Ends a passed workflow: the control's topic, then idle as above.
    void OnControlReady(QBControl* control);

    CServerMsgBox* GetMessageBox() const;
    // The Error options command: the dialog, the defaults written, the options given to every
    // entry's connection.
    void OnErrorOptions(QWidget* parent = nullptr);
    // Every entry's connection gets the time-out (low 16 bits) and the retries (low 8 bits).
    void ApplyErrorOptions();

    NetworkMapDocument* GetDocument() const { return m_document; }
    void SetDocument(NetworkMapDocument* document) { m_document = document; }
    // Takes an entry read from a file under its alias; false (the entry is deleted) when the
    // alias is already used or the entry is null.
    bool AddLoadedEntry(const std::string& alias, std::unique_ptr<CControlProperties> entry);
    const Entries& GetEntries() const { return m_entries; }
    std::size_t GetCount() const { return m_entries.size(); }

    std::uint32_t GetTimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint32_t ms) { m_timeOut = ms; }
    std::uint32_t GetRetries() const { return m_retries; }
    void SetRetries(std::uint32_t retries) { m_retries = retries; }
    bool GetSaveAsDefault() const { return m_saveAsDefault; }
    bool IsControlIDCheckingDisabled() const { return m_disableIDChecking; }
    // Scanned workflows started and not ended yet.
    std::int32_t GetPending() const { return m_pending; }

private:
    void ReadSettings();
    Entries::iterator FindEntryOf(const QBControl* control);
    void EndWorkflow();

    NetworkMapDocument* m_document = nullptr;
    std::int32_t m_pending = 0;
    std::uint32_t m_timeOut = 1500;
    std::uint32_t m_retries = 1;
    bool m_saveAsDefault = false;
    bool m_disableIDChecking = false;
    Entries m_entries;
};
