#pragma once

// A document: title, path, modified flag, its views and template, and the File Close, Save and
// Save As commands. Documents delete themselves (m_bAutoDelete): when their last view goes and in
// OnCloseDocument, so a caller touches a document no more after closing it.
//
// Order that overrides rely on: a new document's OnNewDocument runs after its frame and view
// exist and its modified flag is left as OnNewDocument set it; Save As calls OnSaveDocument with
// the new path while GetPathName still gives the old one, and takes the new path only after a
// successful save; a failed new or open destroys the frame, which runs OnCloseDocument on the
// half-built document. Failures are reported through the application's message box.
// User-interface thread only.

#include "platform/afx/cmdtarget.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace afx {

class CDocFrame;
class CDocTemplate;
class CView;

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    const std::string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_strPathName; }
    // Keeps the full path, takes its file name as the title and adds it to the recent files.
    virtual void SetPathName(const std::string& path, bool addToRecentFiles = true);
    bool IsModified() const { return m_bModified; }
    virtual void SetModifiedFlag(bool modified = true);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    // OnUpdate of every view but sender; a view that leaves meanwhile is skipped.
    void UpdateAllViews(CView* sender, std::intptr_t hint = 0, CObject* hintObject = nullptr);

    // Base behaviour: new clears the contents and the flag; open and save go through CArchive and
    // Serialize, reporting 61697 (open), 61696 (file cannot be created) or 61698 (save).
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string& path);
    // Destroys the frames, clears the contents and, with m_bAutoDelete, deletes the document.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}

    // Asks "Save changes to <title>?" when modified: Yes saves, No discards, Cancel (or no box)
    // keeps the document. True when it may close.
    virtual bool SaveModified();
    // Save under path; an empty path asks for one (Save As).
    bool DoSave(const std::string& path, bool replace = true);
    bool DoFileSave();
    // The message defaultMessageId with the path; nothing for a CUserException.
    virtual void ReportSaveLoadException(const std::string& path, const std::exception* e, bool saving,
                                         std::uint32_t defaultMessageId);

    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override;

    bool m_bAutoDelete = true;

protected:
    // No view left: the document closes itself (unless m_bAutoDelete is off).
    virtual void OnChangedViewList();

private:
    friend class CDocTemplate;
    void UpdateFrameTitles();

    std::string m_strTitle;
    std::string m_strPathName;
    bool m_bModified = false;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_views;
};

} // namespace afx
