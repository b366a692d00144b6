// Finds out once, in the background, which video encoders work on this machine.
#pragma once

void encoder_probe_in_background(void);
