// Waiting with a deadline while this thread's messages keep flowing.
#pragma once
#include <windows.h>

#include <functional>

#include "win/helpers.h"

namespace quill::test {

inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        PumpMessages();
    }
    return true;
}

}  // namespace quill::test
