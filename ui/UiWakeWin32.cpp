// The wake-up on Windows: a message-only window of the UI thread, to which any thread posts one
// message at a time; the toolkit's message loop (and every modal loop inside it) dispatches it.
#include "ui/UiWake.h"

#include <windows.h>

namespace qh::ui {

namespace {

constexpr UINT kWakeMessage = WM_APP + 0x51;
const wchar_t kClassName[] = L"QuaverhoundUiWake";

LRESULT CALLBACK WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
        auto* self = reinterpret_cast<CUiWake*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr)
            CUiWake::Deliver(self);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterWakeClass() {
    static const bool s_bRegistered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = WakeProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return s_bRegistered;
}

}  // namespace

bool CUiWake::IsCreated() const {
    return m_hWindow != nullptr;
}

CUiWake::~CUiWake() {
    Destroy();
}

bool CUiWake::Create(Handler pfn, void* pUser, GMainContext*) {
    if (IsCreated())
        return true;
    if (!RegisterWakeClass())
        return false;
    HWND hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr)
        return false;
    m_pfn = pfn;
    m_pUser = pUser;
    m_bPosted.store(false);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hWindow = hwnd;
    return true;
}

void CUiWake::Destroy() {
    if (m_hWindow != nullptr) {
        // Messages still queued for the window go with it.
        DestroyWindow(static_cast<HWND>(m_hWindow));
        m_hWindow = nullptr;
    }
}

void CUiWake::SignalSoon() const {
    Signal();
}

bool CUiWake::TakeSoon() const {
    return m_bSoon.exchange(false);
}

void CUiWake::Signal() const {
    HWND hwnd = static_cast<HWND>(m_hWindow);
    if (hwnd == nullptr)
        return;
    // One message in the queue says what any further one would.
    if (!m_bPosted.exchange(true, std::memory_order_acq_rel) &&
        !PostMessageW(hwnd, kWakeMessage, 0, 0)) {
        m_bPosted.store(false, std::memory_order_release);
    }
}

void CUiWake::Deliver(CUiWake* self) {
    // Cleared first: a frame that becomes ready while the handler runs posts again.
    self->m_bPosted.store(false, std::memory_order_release);
    if (self->m_pfn != nullptr)
        self->m_pfn(self->m_pUser);
}

}  // namespace qh::ui
