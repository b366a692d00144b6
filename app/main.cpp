/*
 * Windows entry point; host_main's result becomes the process exit code.
 */
#include "app/host.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    return host_main(instance);
}
