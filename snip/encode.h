// Image encoding through the imaging component. imaging_init on the user-interface thread at
// start-up (it also registers the "PNG" clipboard format), imaging_shutdown at exit.
#pragma once

int imaging_init(void);
void imaging_shutdown(void);
unsigned imaging_png_clipboard_format(void);
