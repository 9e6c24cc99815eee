// Stand-in for the crash-report library: writes the seven arguments it was given, one per line,
// to the file named by QUILL_ERROR_HANDLER_LOG.
#include <windows.h>

#include <cstdint>
#include <cstdio>

extern "C" __declspec(dllexport) void WINAPI ProcessException2(
    HWND owner, std::uintptr_t codeAddress, const char* className, const char* message,
    const char* callStack, const char* productName, const char* errorLink) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("QUILL_ERROR_HANDLER_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "%lu\n%lu\n%s\n%s\n%s\n%s\n%s\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(owner)),
                 static_cast<unsigned long>(codeAddress), className, message, callStack,
                 productName, errorLink);
    std::fclose(f);
}
