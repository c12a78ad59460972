// The intro transitions that turn the desktop picture into black.
#include "shell/lumo5.h"

WORD RunIntroStep(HWND hwnd)
{
    (void)hwnd;
    return 0;
}
