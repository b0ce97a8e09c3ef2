#pragma once

// Modal loops and the work that must wait for them. A modal dialog, box or file dialog runs a
// nested loop inside the handler that opened it; a frame close, a shell open or a dropped file
// that arrives there must not run until that loop has ended, or it could delete the document the
// handler is still using. Such work is posted with PostWhenNotModal and runs from the thread's
// outer loop once no modal loop is running, in the order posted.
// User-interface thread only; posting needs the thread's window-message loop (platform/win) to run.

#include <functional>

namespace afx {

// Counts one modal loop for its lifetime.
class ModalLoopScope {
public:
    ModalLoopScope();
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// A modal loop is running: one counted here, or one the probe reports.
bool InModalLoop();

// A further test of modality, for loops this layer does not count (a toolkit's modal windows);
// null removes it. While the probe says modal, waiting work is retried every `retryMs`.
void SetModalProbe(std::function<bool()> probe, unsigned retryMs = 50);

// Runs action from the outer loop, after every modal loop has ended.
void PostWhenNotModal(std::function<void()> action);

// Work posted and not run yet.
std::size_t PendingWhenNotModal();

} // namespace afx
