#include "tests/client/lib/fakeddeserver.h"

#include <cstring>

namespace ddetest {

using namespace ddepeer;

namespace {

HGLOBAL rawBlock(WORD flags, short format, const std::string& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DDE_HEADER_SIZE + bytes.size());
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    p[0] = static_cast<BYTE>(flags & 0xFF);
    p[1] = static_cast<BYTE>(flags >> 8);
    p[2] = static_cast<BYTE>(static_cast<WORD>(format) & 0xFF);
    p[3] = static_cast<BYTE>(static_cast<WORD>(format) >> 8);
    std::memcpy(p + DDE_HEADER_SIZE, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

} // namespace

std::string FakeDdeServer::Upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

FakeDdeServer::FakeDdeServer(std::string service, std::string topic)
    : m_service(std::move(service)), m_topic(std::move(topic))
{
    m_peer.onMessage = [this](const MSG& m, LRESULT* result) { return Handle(m, result); };
}

FakeDdeServer::~FakeDdeServer()
{
    ReleaseHeld();
    if (m_client && IsWindow(m_client)) {
        PostMessage(m_client, WM_DDE_TERMINATE, m_peer.hwnd(), 0);
    }
}

void FakeDdeServer::ReleaseHeld()
{
    for (ATOM a : m_heldAtoms) {
        GlobalDeleteAtom(a);
    }
    m_heldAtoms.clear();
}

void FakeDdeServer::SetRawItem(const std::string& item, const std::string& bytes, short format)
{
    m_raw[Upper(item)] = {bytes, format};
}

void FakeDdeServer::Ack(UINT status, UINT_PTR high)
{
    LPARAM out = PackDDElParam(WM_DDE_ACK, status, high);
    m_peer.Post(m_client, WM_DDE_ACK, out);
}

void FakeDdeServer::SendAdvise(const std::string& spelling, const std::string& text, bool withBlock)
{
    HGLOBAL block = withBlock ? MakeData(text, false, true, true) : 0;
    ATOM atom = GlobalAddAtom(spelling);
    m_peer.Post(m_client, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, block, atom));
}

void FakeDdeServer::Terminate()
{
    PostMessage(m_client, WM_DDE_TERMINATE, m_peer.hwnd(), 0);
    m_client = 0;
}

bool FakeDdeServer::Handle(const MSG& m, LRESULT* result)
{
    *result = 0;
    UINT_PTR lo = 0, hi = 0;
    switch (m.message) {
    case WM_DDE_INITIATE: {
        std::string app = GlobalGetAtomName(LOWORD(static_cast<std::uintptr_t>(m.lParam)));
        std::string topic = GlobalGetAtomName(HIWORD(static_cast<std::uintptr_t>(m.lParam)));
        if (Upper(app) == Upper(m_service) && Upper(topic) == Upper(m_topic)) {
            m_client = static_cast<HWND>(m.wParam);
            SendMessage(m_client, WM_DDE_ACK, m_peer.hwnd(),
                        MAKELPARAM(GlobalAddAtom(m_service), GlobalAddAtom(m_topic)));
        }
        return true;
    }
    case WM_DDE_REQUEST: {
        UnpackDDElParam(m.message, m.lParam, &lo, &hi);
        ++m_requests;
        std::string item = Upper(GlobalGetAtomName(static_cast<ATOM>(hi)));
        if (m_held.count(item)) {
            m_heldAtoms.push_back(static_cast<ATOM>(hi));
            return true;
        }
        HGLOBAL block = 0;
        if (auto raw = m_raw.find(item); raw != m_raw.end()) {
            block = rawBlock(DDE_FRESPONSE | DDE_FRELEASE, raw->second.second, raw->second.first);
        } else if (auto it = m_items.find(item); it != m_items.end()) {
            block = MakeData(it->second, true, true, false, static_cast<short>(lo));
        }
        if (block) {
            m_peer.Post(m_client, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, block, hi));
        } else {
            Ack(0, hi);
        }
        return true;
    }
    case WM_DDE_ADVISE: {
        UnpackDDElParam(m.message, m.lParam, &lo, &hi);
        FreeDDElParam(m.message, m.lParam);
        std::string item = Upper(GlobalGetAtomName(static_cast<ATOM>(hi)));
        bool ok = !refuseAdvise && m_items.count(item);
        if (ok) {
            GlobalFree(static_cast<HGLOBAL>(lo));
            m_advised.insert(item);
        }
        std::string spelling = GlobalGetAtomName(static_cast<ATOM>(hi));
        Ack(ok ? DDE_FACK : 0, hi);
        if (ok && sendsValues) {
            SendAdvise(spelling, m_items[item]);
        }
        return true;
    }
    case WM_DDE_UNADVISE: {
        UnpackDDElParam(m.message, m.lParam, &lo, &hi);
        std::string item = Upper(GlobalGetAtomName(static_cast<ATOM>(hi)));
        bool ok = m_advised.erase(item) != 0;
        Ack(ok ? DDE_FACK : 0, hi);
        return true;
    }
    case WM_DDE_ACK: {
        UnpackDDElParam(m.message, m.lParam, &lo, &hi);
        FreeDDElParam(m.message, m.lParam);
        GlobalDeleteAtom(static_cast<ATOM>(hi));
        ++adviseAcks;
        if ((lo & DDE_FACK) == 0) {
            ++negativeAdviseAcks;
        }
        return true;
    }
    case WM_DDE_POKE: {
        UnpackDDElParam(m.message, m.lParam, &lo, &hi);
        FreeDDElParam(m.message, m.lParam);
        std::string item = Upper(GlobalGetAtomName(static_cast<ATOM>(hi)));
        Block data;
        bool ok = !refusePoke && m_items.count(item) && ReadPoke(static_cast<HGLOBAL>(lo), &data);
        if (ok) {
            pokes.push_back(item + "=" + data.text);
            m_items[item] = data.text;
            if (data.release) {
                GlobalFree(static_cast<HGLOBAL>(lo));
            }
        }
        Ack(ok ? DDE_FACK : 0, hi);
        if (ok && sendsValues && m_advised.count(item)) {
            SendAdvise(item, data.text);
        }
        return true;
    }
    case WM_DDE_EXECUTE: {
        auto commands = static_cast<HGLOBAL>(m.lParam);
        std::string cmd = ReadCommands(commands);
        bool ok = m_commands.count(cmd) != 0;
        if (ok) {
            executed.push_back(cmd);
        }
        Ack(ok ? DDE_FACK : 0, commands);
        if (ok && onExecute) {
            onExecute(cmd);
        }
        return true;
    }
    case WM_DDE_TERMINATE:
        if (m_client) {
            PostMessage(m_client, WM_DDE_TERMINATE, m_peer.hwnd(), 0);
        }
        m_client = 0;
        m_advised.clear();
        return true;
    default: return false;
    }
}

} // namespace ddetest
