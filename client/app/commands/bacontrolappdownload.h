#pragma once

// Downloads an application script into a control: reads and checks the whole script (a bad one
// gets the "Error in file:" box and nothing is sent), asks before it locks the control's I/O,
// locks it and runs the script in a modal progress window made for this download. A failed I/O
// lock stops the download before anything is written: the failure passes on (EAbort when its box
// was shown already). Download is true once programming mode was asked for, that is once the
// application in the control may have changed. Status texts go to StatusPanel. The control is not
// owned and must outlive the call. User-interface thread only.

#include "client/app/commands/commandcontrol.h"
#include "client/lib/bastatuspanel.h"
#include "platform/vcl/component.h"

#include <functional>
#include <string>

namespace client {

class TBProgressDialog;

class TBAControlAppDownload : public vcl::TComponent {
public:
    explicit TBAControlAppDownload(vcl::TComponent* owner = nullptr);
    ~TBAControlAppDownload() override;

    TCommandControl* Device() const { return m_device; }
    void SetDevice(TCommandControl* device) { m_device = device; }
    TBAStatusPanel& StatusPanel() { return m_statusPanel; }

    bool Download(const std::string& path);

    // Tests: called with the progress window just before it is shown.
    std::function<void(TBProgressDialog&)> OnDialogReady;

protected:
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    TCommandControl* m_device = nullptr;
    TBAStatusPanel m_statusPanel{this};
};

} // namespace client
