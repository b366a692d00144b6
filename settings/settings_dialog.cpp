#include "settings/settings_dialog.h"

// The dialog has no template yet; report that nothing was shown, as for a dialog already open.
int settings_dialog_show(HWND owner)
{
    (void)owner;
    return 0;
}
