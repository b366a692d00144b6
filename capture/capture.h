// Freezing every display into one picture. capture_outputs_init at start-up (and after a
// recording), capture_outputs_release before a recording and at exit.
#pragma once

void capture_outputs_init(void);
void capture_outputs_release(void);
