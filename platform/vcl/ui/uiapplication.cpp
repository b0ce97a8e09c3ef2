/*
 * Ties the Qt application, message pump and dialog services to one object's lifetime.
 */
#include "platform/vcl/ui/uiapplication.h"

namespace vcl {

TUiApplication::TUiApplication(int& argc, char** argv)
    : m_app(std::make_unique<QApplication>(argc, argv)), m_pump(std::make_unique<win::qt::MessagePump>()),
      m_dialogs(std::make_unique<QtDialogService>()), m_fileDialogs(std::make_unique<QtFileDialogService>())
{
}

TUiApplication::~TUiApplication()
{
    // Explicit resets keep this order independent of member declaration order.
    m_fileDialogs.reset();
    m_dialogs.reset();
    m_pump.reset();
    m_app.reset();
}

} // namespace vcl
