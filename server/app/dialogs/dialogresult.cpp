/*
 * Clears the callback before storing the object, so a later result invokes nothing.
 */
#include "server/app/dialogs/dialogresult.h"

#include <vector>

void DialogResult::Release(std::unique_ptr<DialogResult> result)
{
    static std::vector<std::unique_ptr<DialogResult>> released;
    result->m_done = nullptr;
    released.push_back(std::move(result));
}
