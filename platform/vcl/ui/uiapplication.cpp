#include "platform/vcl/ui/uiapplication.h"

namespace vcl {

TUiApplication::TUiApplication(int& argc, char** argv)
    : m_app(std::make_unique<QApplication>(argc, argv)), m_pump(std::make_unique<win::qt::MessagePump>()),
      m_dialogs(std::make_unique<QtDialogService>())
{
}

TUiApplication::~TUiApplication()
{
    m_dialogs.reset();
    m_pump.reset();
    m_app.reset();
}

} // namespace vcl
