#pragma once

// The base of every DDE item the server offers. An item answers requests at once or later, keeps
// one advise record per conversation with acknowledgement flow control (at most one unacknowledged
// WM_DDE_DATA per link; changes meanwhile fold into the newest), and renders its data as text in
// the item locale.
//
// User-interface thread only. Records are owned by the item; outputs and callbacks belong to the
// conversations, which drop their records when they end (DropRequests, RemoveAdvise). Block
// failures raise afx::CMemoryException; a failed post frees what the client would have freed.

#include "platform/afx/object.h"
#include "platform/win/types.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class DdeAdviseInfo;
class DdePokeInfo;
class DdeServerConvOutput;
class DdeTopic;

// The private format of item descriptors.
inline constexpr int kDdeDescriptorFormat = 0x200;

class DdeItem : public afx::CObject {
    AFX_DECLARE_DYNAMIC(DdeItem)
public:
    // Answers of OnRequest, OnAdvise, Request and Advise.
    enum Answer { kRefuse = 0, kLater = 1, kReady = 2 };

    // Implemented by the requesting conversation.
    class OnRequestDoneCallback {
    public:
        // The waiting request was answered (with data or a negative acknowledgement).
        virtual void OnRequestDone() = 0;
        // The item is going away with the request unanswered.
        virtual void OnRequestDropped() = 0;

    protected:
        ~OnRequestDoneCallback() = default;
    };

    struct RequestRecord {
        DdeServerConvOutput* output;
        win::ATOM atom; // the client's, reused for the answer
        OnRequestDoneCallback* callback;
    };

    struct AdviseRecord {
        enum State { kIdle = 0, kAwaiting = 1, kChanged = 2 };
        State state;
        DdeServerConvOutput* output;
        bool deferUpd;
    };

    DdeItem() = default;
    // Deletes the records without sending anything; a waiting request's atom is deleted and its
    // conversation told (OnRequestDropped).
    ~DdeItem() override;
    DdeItem(const DdeItem&) = delete;
    DdeItem& operator=(const DdeItem&) = delete;

    virtual std::string GetName() const = 0;
    // 0 when the name is this item's, compared without regard to case.
    virtual int IsName(std::string_view name) const = 0;
    virtual bool IsModifiable() const = 0;
    virtual int OnRequest(int format);
    virtual bool OnPoke(DdePokeInfo& poke);
    virtual int OnAdvise(int format);
    virtual void OnLastUnadvise(int format);
    // Writes the data in that format, final NUL included; false when it does not render it.
    virtual bool Render(int format, std::ostream& os);

    int Request(int format, win::ATOM atom, DdeServerConvOutput* output, OnRequestDoneCallback* callback);
    int Advise(const DdeAdviseInfo& options, DdeServerConvOutput* output);
    bool RemoveAdvise(int format, DdeServerConvOutput* output);
    void SendData(int format, DdeServerConvOutput* output);
    void OnAck(bool positive, DdeServerConvOutput* output);
    // The data changed or became available: answers the waiting requests, updates the links.
    void NotifyChanged();
    // Ends every waiting request with a negative acknowledgement (its conversation goes on).
    void RefuseRequests();
    // Forgets the waiting request of an ending conversation, deleting its atom.
    void DropRequests(DdeServerConvOutput* output);

    DdeTopic* GetTopic() const { return m_topic; }
    void SetTopic(DdeTopic* topic) { m_topic = topic; }

    std::size_t GetRequestCount() const { return m_requests.size(); }
    std::size_t GetAdviseCount() const { return m_advises.size(); }
    const AdviseRecord* FindAdvise(const DdeServerConvOutput* output) const;

protected:
    // Case-insensitive comparison for IsName.
    static int CompareNoCase(std::string_view a, std::string_view b);

private:
    // The rendered bytes (NUL included); false when the format is not rendered.
    bool RenderText(int format, std::string* text, std::size_t reserve);
    void PostAdviseData(AdviseRecord& record, const std::string& text);
    AdviseRecord* FindAdvise(const DdeServerConvOutput* output);

    std::vector<std::unique_ptr<RequestRecord>> m_requests;
    std::vector<std::unique_ptr<AdviseRecord>> m_advises;
    DdeTopic* m_topic = nullptr;
};
