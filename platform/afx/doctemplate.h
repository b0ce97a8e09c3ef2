#pragma once

// A document type: its seven-field document string, the factories of its document, frame and
// view, and the open documents of that type. Multi-document: every open or new makes a document
// with one frame and view. User-interface thread only.

#include "platform/afx/cmdtarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace afx {

class CDocFrame;
class CDocument;
class CView;

class CDocTemplate : public CCmdTarget {
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative,
        yesAlreadyOpen
    };

    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<std::unique_ptr<CDocFrame>()>;
    using ViewFactory = std::function<std::unique_ptr<CView>()>;

    // docString: the fields separated by '\n', missing ones empty. A null frame factory gives
    // frames without a window.
    CDocTemplate(std::uint32_t resourceId, std::string docString, DocumentFactory document, FrameFactory frame,
                 ViewFactory view);
    ~CDocTemplate() override;

    std::uint32_t GetResourceId() const { return m_resourceId; }
    std::string GetDocString(DocStringIndex index) const;

    // yesAlreadyOpen (match = that document) for a path one of its documents has; yesAttemptNative
    // for its extension (any case); else maybeAttemptForeign.
    Confidence MatchDocType(const std::string& fullPath, CDocument*& match) const;

    // A new document (empty path) or the file at path, with its frame and view; null on failure
    // (already reported).
    virtual CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    // Another frame and view on the document; null when the window cannot be made.
    CDocFrame* CreateNewFrame(CDocument* document);
    void SetDefaultTitle(CDocument* document);

    const std::vector<CDocument*>& GetDocuments() const { return m_documents; }
    bool SaveAllModified();
    void CloseAllDocuments();

private:
    friend class CDocument;
    void AddDocument(CDocument* document);
    void RemoveDocument(CDocument* document);

    std::uint32_t m_resourceId;
    std::vector<std::string> m_fields;
    DocumentFactory m_makeDocument;
    FrameFactory m_makeFrame;
    ViewFactory m_makeView;
    std::vector<CDocument*> m_documents;
    int m_untitledCount = 0;
};

} // namespace afx
