#include "record/record.h"

// The record bar is not built yet: the recording runs without it.
int record_bar_show(HWND host, const RECT* area, UINT stop_message)
{
    (void)host;
    (void)area;
    (void)stop_message;
    return 0;
}
void record_bar_hide(void) {}
