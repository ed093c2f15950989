// Under Wine, holds the desktop for a whole test run. Wine ends its desktop process
// (explorer.exe /desktop) soon after the last process that uses the desktop has ended, even
// while a test that never touches it (a long computation) keeps the Wine server up. The next
// test's first wave-in call then starts the desktop again; that start waits 10 s for the RPC
// service, which does not come ("Failed to start RpcSs service"), and the test is only over when
// the new desktop process, which holds its output, gives up once more 10 s later. This process
// uses the desktop and waits until the server is stopped.
#include <windows.h>

int main() {
    GetDesktopWindow();
    Sleep(INFINITE);
    return 0;
}
