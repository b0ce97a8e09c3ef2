#pragma once

// A telephony completion that reaches its dialog only while the dialog lives. A call keeps the
// completion it was handed and cannot give it back, so the dialog releases it when it ends: later
// results reach nobody, and the object is kept until the process ends. User-interface thread only.

#include "server/link/tapi/tapicallbacks.h"

#include <functional>
#include <memory>

class DialogResult : public CTAPIResultBase {
public:
    explicit DialogResult(std::function<void(tapi::LONG)> done) : m_done(std::move(done)) {}
    void Invoke(tapi::LONG result) override
    {
        if (m_done)
            m_done(result);
    }

    // Called as the dialog ends.
    static void Release(std::unique_ptr<DialogResult> result);

private:
    std::function<void(tapi::LONG)> m_done;
};
