// The module's entry, the saver window and the F1 message-filter hook.
#include "shell/lumo5.h"

// Starts the module and chooses its mode from the command line: the saver window with its message
// loop, or the configuration dialog for anything that is not a saver argument. Around either mode
// WinMain registers with Pen Windows, if present, and installs a hook that turns F1 in a dialog
// into HelpRequestMessage. Both are undone before it returns.
HINSTANCE InstanceHandle;
char SaverSection[40];
UINT HelpRequestMessage;
FARPROC HelpHookInstance;
// The next hook in the chain, which DefHookProc needs to pass a call on.
FARPROC HelpHookChain;
HWND SaverWindowHandle;

const char SaverClassName[] = "WindowsScreenSaverClass";

// Compares the whole argument without regard to case, so "/S" counts as well.
BOOL IsSaverArgument(LPCSTR lpszCmdLine)
{
    return lstrcmpi(lpszCmdLine, "/s") == 0 || lstrcmpi(lpszCmdLine, "-s") == 0 ||
           lstrcmpi(lpszCmdLine, "s") == 0;
}

typedef void (FAR PASCAL* PENREGPROC)(UINT wFlags, BOOL fRegister);

int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow)
{
    PENREGPROC lpfnRegisterPenApp;
    MSG msg;
    int result;

    InstanceHandle = hInstance;

    // SM_PENWINDOWS gives the handle of the Pen Windows library, or zero without one; the pointer
    // is then null and both calls are skipped.
    lpfnRegisterPenApp =
        (PENREGPROC)GetProcAddress((HMODULE)GetSystemMetrics(SM_PENWINDOWS), "RegisterPenApp");
    if (lpfnRegisterPenApp)
        (*lpfnRegisterPenApp)(1, TRUE);

    // Has to precede the registration, which uses this text as the message's name.
    LoadString(hInstance, IDS_SAVERSECTION, SaverSection, sizeof(SaverSection));
    HelpRequestMessage = RegisterWindowMessage(SaverSection);
    if (HelpRequestMessage) {
        HelpHookInstance = MakeProcInstance((FARPROC)HELPMESSAGEFILTERHOOKFUNCTION, InstanceHandle);
        HelpHookChain = SetWindowsHook(WH_MSGFILTER, HelpHookInstance);
    }

    if (IsSaverArgument(lpszCmdLine)) {
        if (!CreateSaverWindow(hInstance, hPrevInstance, nCmdShow, lpszCmdLine)) {
            result = 0;
        } else {
            while (GetMessage(&msg, 0, 0, 0)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            // The loop ends on WM_QUIT, whose wParam is the exit code.
            result = (int)msg.wParam;
        }
    } else if (lstrcmpi(lpszCmdLine, "/c") == 0 || lstrcmpi(lpszCmdLine, "-c") == 0 ||
               lstrcmpi(lpszCmdLine, "c") == 0) {
        result = RunConfigureDialog(hInstance, TRUE);
    } else {
        result = RunConfigureDialog(hInstance, FALSE);
    }

    if (lpfnRegisterPenApp)
        (*lpfnRegisterPenApp)(1, FALSE);
    if (HelpRequestMessage) {
        UnhookWindowsHook(WH_MSGFILTER, HelpHookInstance);
        FreeProcInstance(HelpHookInstance);
    }
    return result;
}

BOOL CreateSaverWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, int nCmdShow, LPSTR lpszCmdLine)
{
    WNDCLASS wc;
    int width, height;

    (void)nCmdShow;
    (void)lpszCmdLine;
    // A second instance gets no window, and WinMain returns 0.
    if (hPrevInstance)
        return FALSE;

    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = SCREENSAVERPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, MAKEINTRESOURCE(IDI_SAVER));
    wc.hCursor = 0;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = SaverClassName;
    if (!RegisterClass(&wc))
        return FALSE;

    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    SaverWindowHandle = CreateWindowEx(WS_EX_TOPMOST, SaverClassName, "", WS_POPUP | WS_VISIBLE, 0, 0,
                                       width, height, 0, 0, hInstance, NULL);
    return SaverWindowHandle ? TRUE : FALSE;
}

BOOL RunConfigureDialog(HINSTANCE hInstance, BOOL owned)
{
    FARPROC lpProc;
    HWND owner;

    lpProc = MakeProcInstance((FARPROC)SCREENSAVERCONFIGUREDIALOG, hInstance);
    if (!lpProc)
        return FALSE;
    // With /c the active window becomes the owner and is disabled while the dialog runs.
    owner = owned ? GetActiveWindow() : 0;
    SaverWindowHandle = 0;
    DialogBox(hInstance, MAKEINTRESOURCE(DLG_CONFIGURE), owner, (DLGPROC)lpProc);
    FreeProcInstance(lpProc);
    return TRUE;
}

LRESULT FAR PASCAL _export HELPMESSAGEFILTERHOOKFUNCTION(int code, WPARAM wParam, LPARAM lParam)
{
    LPMSG lpMsg;
    HWND hwnd;
    HWND parent;

    // Negative codes must be passed on unprocessed. Zero stands for a dialog's message; message
    // boxes and menus have positive codes and are ignored.
    if (code < 0)
        return DefHookProc(code, wParam, lParam, &HelpHookChain);
    if (code > 0)
        return 0;

    lpMsg = (LPMSG)FarPointer(lParam);
    if (lpMsg && lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_F1 && lpMsg->hwnd) {
        hwnd = lpMsg->hwnd;
        // The key goes to the focused control, so this climbs to the first window that is not a
        // child: from the interval edit to the configuration dialog.
        while (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) {
            parent = (HWND)GetWindowWord(hwnd, GWW_HWNDPARENT);
            if (!parent)
                break;
            hwnd = parent;
        }
        PostMessage(hwnd, HelpRequestMessage, 0, 0);
        // Nonzero swallows the key, so the control does not see F1.
        return 1;
    }
    return DefHookProc(code, wParam, lParam, &HelpHookChain);
}
