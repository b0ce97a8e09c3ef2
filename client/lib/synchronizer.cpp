/*
 * The timer's enabled flag doubles as the wait's loop condition: WaitForCompletion sets it,
 * Complete or Timeout clears it, and m_timedOut then tells whether the wait failed.
 */
#include "client/lib/synchronizer.h"

#include "platform/vcl/application.h"
#include "platform/vcl/timer.h"

namespace client {

Synchronizer::Synchronizer() : m_timer(std::make_unique<vcl::TTimer>())
{
    m_timer->SetEnabled(false);
    m_timer->SetInterval(kTimeoutMs);
    m_timer->SetOnTimer(vcl::Method<void(vcl::TObject*)>(this, &Synchronizer::Timeout));
}

Synchronizer::~Synchronizer() { m_timer->SetEnabled(false); }

void Synchronizer::BeginTransaction()
{
    if (!m_idle) {
        throw SynchronizerException("Reentrancy on a synchronous transaction.");
    }
    m_idle = false;
}

void Synchronizer::WaitForCompletion()
{
    if (m_idle) {
        return;
    }
    m_timedOut = false;
    m_timer->SetEnabled(true);
    // This weak reference lives on the stack, so once a dispatched handler has deleted the object
    // the loop can leave without touching m_timer or any other member.
    std::weak_ptr<int> alive = m_life;
    while (m_timer->Enabled()) {
        vcl::Application().HandleMessage();
        if (alive.expired()) {
            return;
        }
    }
    if (m_timedOut) {
        throw SynchronizerException("Communications with the server failed.  You need to restart your application");
    }
}

void Synchronizer::Complete()
{
    m_idle = true;
    m_timer->SetEnabled(false);
}

void Synchronizer::Timeout(vcl::TObject*)
{
    m_timedOut = true;
    m_timer->SetEnabled(false);
}

} // namespace client
