#include "record/record.h"

// No recording can be started yet, so there is never one to report on or to stop.
int record_is_active(void) { return 0; }
void record_stop(void) {}
void record_bar_hide(void) {}
