#pragma once

#include "platform/afx/archive.h"
#include "platform/afx/doctemplate.h"
#include "platform/afx/document.h"
#include "platform/afx/exception.h"
#include "platform/afx/view.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A document type for framework tests: its file is the word "TEST" and one text. Every framework
// step it sees goes to `Log()`, with the path the document held at that moment.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class TestDocument : public afx::CDocument {
public:
    static inline bool failNew = false;
    static inline bool userCancelsLoad = false; // the load stops as a cancelled question does

    ~TestDocument() override { Log().push_back("deleted " + GetTitle()); }

    bool OnNewDocument() override
    {
        Log().push_back("new " + GetTitle());
        if (failNew || !CDocument::OnNewDocument())
            return false;
        SetModifiedFlag(true); // as the server's document does after its settings dialog
        return true;
    }
    bool OnOpenDocument(const std::string& path) override
    {
        Log().push_back("open " + path);
        return CDocument::OnOpenDocument(path);
    }
    bool OnSaveDocument(const std::string& path) override
    {
        Log().push_back("save " + path + " over '" + GetPathName() + "'");
        return CDocument::OnSaveDocument(path);
    }
    void OnCloseDocument() override
    {
        Log().push_back("close " + GetTitle());
        CDocument::OnCloseDocument();
    }
    void Serialize(afx::CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << afx::CString("TEST") << text;
            return;
        }
        if (userCancelsLoad)
            throw afx::CUserException();
        afx::CString magic;
        ar >> magic;
        if (magic != "TEST")
            throw afx::CArchiveException(afx::CArchiveException::badClass);
        ar >> text;
    }

    afx::CString text;
};

class TestView : public afx::CView {
public:
    void OnUpdate(afx::CView*, std::intptr_t hint, afx::CObject*) override { hints.push_back(hint); }
    std::vector<std::intptr_t> hints;
};

inline constexpr const char* kTestDocString = "\nTest\nTest\nTest Files (*.tst)\n.TST\nQuorbus.Test\nTest File";

// The test type; frames as the factory makes them (none: frames without a window).
inline std::unique_ptr<afx::CDocTemplate> MakeTestTemplate(afx::CDocTemplate::FrameFactory frames = nullptr)
{
    return std::make_unique<afx::CDocTemplate>(
        129, kTestDocString, [] { return std::make_unique<TestDocument>(); }, std::move(frames),
        [] { return std::make_unique<TestView>(); });
}

} // namespace testsupport
