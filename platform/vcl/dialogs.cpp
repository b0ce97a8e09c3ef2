#include "platform/vcl/dialogs.h"

namespace vcl {

namespace {

class HeadlessDialogs final : public DialogService {
public:
    int Run(const DialogRequest&) override { return mrNone; }
};

HeadlessDialogs g_headless;
DialogService* g_current = nullptr;

} // namespace

int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

const char* ButtonCaption(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
    }
    return "";
}

const char* KindCaption(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: return "";
    }
    return "";
}

DialogService& DialogService::Current() { return g_current ? *g_current : static_cast<DialogService&>(g_headless); }

DialogService* DialogService::SetCurrent(DialogService* service)
{
    DialogService* previous = g_current;
    g_current = service;
    return previous;
}

int MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    return DialogService::Current().Run(DialogRequest{kind, text, buttons});
}

} // namespace vcl
