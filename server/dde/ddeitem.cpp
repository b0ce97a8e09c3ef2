/*
 * Tracks who waits for an item's data and who is linked to it, and posts rendered text to them.
 * Request and Advise ask the derived class through OnRequest and OnAdvise, then record the client,
 * answer it or refuse. When data arrives the derived class calls NotifyChanged, which empties the
 * request list and updates the links; RefuseRequests ends the waiting without data. OnAck paces
 * each link by its state. A waiting request holds its atom until it is answered or dropped.
 */
#include "server/dde/ddeitem.h"

#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "server/dde/ddememory.h"
#include "server/dde/ddeserverconvoutput.h"
#include "server/dde/itemlocale.h"

#include <cctype>
#include <sstream>

AFX_IMPLEMENT_DYNAMIC(DdeItem, afx::CObject)

DdeItem::~DdeItem()
{
    // Moved out first, so a callback that reaches back into this item finds no requests left.
    auto requests = std::move(m_requests);
    for (auto& r : requests) {
        win::GlobalDeleteAtom(r->atom);
        r->callback->OnRequestDropped();
    }
}

int DdeItem::OnRequest(int) { return kRefuse; }

bool DdeItem::OnPoke(DdePokeInfo&) { return false; }

int DdeItem::OnAdvise(int) { return kRefuse; }

void DdeItem::OnLastUnadvise(int) {}

bool DdeItem::Render(int, std::ostream&) { return false; }

// A shorter name that is a prefix of the other sorts first: "Run" against "Run Mode" gives -1.
int DdeItem::CompareNoCase(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool DdeItem::RenderText(int format, std::string* text, std::size_t reserve)
{
    std::string buffer;
    buffer.reserve(reserve);
    std::ostringstream os(std::move(buffer));
    os.imbue(DdeItemLocale());
    if (!Render(format, os)) {
        return false;
    }
    *text = std::move(os).str();
    return true;
}

int DdeItem::Request(int format, win::ATOM atom, DdeServerConvOutput* output, OnRequestDoneCallback* callback)
{
    int r = OnRequest(format);
    if (r == kLater) {
        // Recorded only after OnRequest returns, so an answer delivered inside that call would
        // miss it. The record keeps no format and NotifyChanged answers in CF_TEXT, so kLater
        // suits text requests only.
        m_requests.push_back(std::make_unique<RequestRecord>(RequestRecord{output, atom, callback}));
    } else if (r == kReady) {
        std::string text;
        if (!RenderText(format, &text, 1024)) {
            return kRefuse; // said ready, renders nothing: the client gets a negative answer
        }
        DdeDataInfo block;
        block.Build(format, true, false, false, text.data(), text.size());
        PostDdeData(*output, block, atom);
    }
    return r;
}

DdeItem::AdviseRecord* DdeItem::FindAdvise(const DdeServerConvOutput* output)
{
    for (auto& a : m_advises) {
        if (a->output == output) {
            return a.get();
        }
    }
    return nullptr;
}

const DdeItem::AdviseRecord* DdeItem::FindAdvise(const DdeServerConvOutput* output) const
{
    return const_cast<DdeItem*>(this)->FindAdvise(output);
}

int DdeItem::Advise(const DdeAdviseInfo& options, DdeServerConvOutput* output)
{
    // One link per conversation, whatever the format; FindAdvise and OnAck look a link up by its
    // output alone.
    if (FindAdvise(output)) {
        return kRefuse;
    }
    int r = OnAdvise(options.GetFormat());
    if (r == kRefuse) {
        return kRefuse;
    }
    // kReady starts the link as awaiting an acknowledgement, so a change before that only marks
    // the record; kLater starts it idle, so the next NotifyChanged posts at once.
    m_advises.push_back(std::make_unique<AdviseRecord>(
        AdviseRecord{r == kReady ? AdviseRecord::kAwaiting : AdviseRecord::kIdle, output, options.GetDeferUpd()}));
    return r;
}

bool DdeItem::RemoveAdvise(int format, DdeServerConvOutput* output)
{
    bool removed = false;
    for (auto it = m_advises.begin(); it != m_advises.end(); ++it) {
        if ((*it)->output == output) {
            m_advises.erase(it);
            removed = true;
            break;
        }
    }
    if (m_advises.empty()) {
        OnLastUnadvise(format);
    }
    return removed;
}

void DdeItem::SendData(int format, DdeServerConvOutput* output)
{
    std::string text;
    if (!RenderText(format, &text, 0)) {
        return;
    }
    DdeDataInfo block;
    block.Build(format, false, false, true, text.data(), text.size());
    PostDdeData(*output, block, win::GlobalAddAtom(GetName()));
}

void DdeItem::PostAdviseData(AdviseRecord& record, const std::string& text)
{
    DdeDataInfo block;
    block.Build(win::CF_TEXT, false, false, true, text.data(), text.size());
    record.state = AdviseRecord::kAwaiting;
    PostDdeData(*record.output, block, win::GlobalAddAtom(GetName()));
}

void DdeItem::NotifyChanged()
{
    if (m_requests.empty() && m_advises.empty()) {
        return;
    }
    std::string text;
    if (!RenderText(win::CF_TEXT, &text, 0)) {
        // An item that renders no text still owes an answer, so clients get an empty string.
        text.assign(1, '\0');
    }
    while (!m_requests.empty()) {
        std::unique_ptr<RequestRecord> r = std::move(m_requests.front());
        // Removed before the post and the callback, which may come back and change the list; the
        // loop tests it anew each time.
        m_requests.erase(m_requests.begin());
        DdeDataInfo block;
        block.Build(win::CF_TEXT, true, false, false, text.data(), text.size());
        PostDdeData(*r->output, block, r->atom);
        r->callback->OnRequestDone();
    }
    // No callback runs below, so the records stay put while they are walked.
    for (std::size_t i = 0; i < m_advises.size(); ++i) {
        AdviseRecord& a = *m_advises[i];
        // Such a link gets an empty block at each change whatever its state, and is never marked
        // kChanged, so OnAck sends it no data.
        if (a.deferUpd) {
            DdeDataInfo none;
            PostDdeData(*a.output, none, win::GlobalAddAtom(GetName()));
        } else if (a.state == AdviseRecord::kIdle) {
            PostAdviseData(a, text);
        } else if (a.state == AdviseRecord::kAwaiting) {
            a.state = AdviseRecord::kChanged;
        }
    }
}

void DdeItem::OnAck(bool positive, DdeServerConvOutput* output)
{
    if (!positive) {
        return;
    }
    AdviseRecord* a = FindAdvise(output);
    if (!a) {
        return;
    }
    if (a->state == AdviseRecord::kAwaiting) {
        a->state = AdviseRecord::kIdle;
    } else if (a->state == AdviseRecord::kChanged) {
        // Rendered now to send the current value: three quick changes on an idle link give two
        // messages, the first value at once and the third after this acknowledgement.
        std::string text;
        if (!RenderText(win::CF_TEXT, &text, 0)) {
            text.assign(1, '\0');
        }
        PostAdviseData(*a, text);
    }
}

void DdeItem::RefuseRequests()
{
    while (!m_requests.empty()) {
        std::unique_ptr<RequestRecord> r = std::move(m_requests.front());
        m_requests.erase(m_requests.begin());
        PostDdeAck(*r->output, 0, r->atom, true);
        r->callback->OnRequestDone();
    }
}

void DdeItem::DropRequests(DdeServerConvOutput* output)
{
    // The conversation is ending and is not called back; the atom is deleted here because no
    // answer will carry it.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if ((*it)->output == output) {
            win::GlobalDeleteAtom((*it)->atom);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
}
