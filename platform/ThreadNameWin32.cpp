#include "platform/ThreadName.h"

#include <windows.h>

#include <string>

namespace qh::platform {

void NameThisThread(const char* name) {
    // SetThreadDescription came with Windows 10 1607: looked up, so older systems still start.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    auto pfn = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (pfn == nullptr)
        return;
    // Our names are ASCII.
    std::wstring wide;
    for (const char* p = name; *p != '\0'; ++p)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    pfn(GetCurrentThread(), wide.c_str());
}

}  // namespace qh::platform
