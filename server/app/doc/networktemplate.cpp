/*
 * Bundles factories for a document, its MDI child frame and its view into one template with
 * resource id 129.
 */
#include "server/app/doc/networktemplate.h"

#include "platform/afxui/mdichildwnd.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/mainframe.h"
#include "server/app/quorbusapp.h"
#include "server/app/view/quorbusview.h"

std::unique_ptr<afx::CDocTemplate> MakeNetworkTemplate(CQuorbusApp& app)
{
    return std::make_unique<afx::CDocTemplate>(
        129, kNetworkDocString, [] { return std::make_unique<CQuorbusDoc>(); },
        [&app]() -> std::unique_ptr<afx::CDocFrame> {
            // Looked up at each call, so the template may be made before the frame; app must
            // outlive it.
            CMainFrame* frame = app.GetMainFrame();
            if (!frame)
                return nullptr;
            return std::make_unique<afx::CMDIChildWnd>(*frame);
        },
        [] { return std::make_unique<CQuorbusView>(); });
}
