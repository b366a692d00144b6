// Advanced colour (HDR) state and SDR white level of the displays, asked afresh at every
// call from the display configuration. Every failure gives the safe answer: no advanced
// colour, white at 80 nits.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

struct DisplayColourInfo {
    int supported;         // the display can run advanced colour
    int enabled;           // advanced colour is on now
    float sdr_white_nits;  // 80 when unknown
};

// Fills what the platform answers for the path's target display; returns the white level in
// nits, or 0 when none was reported (sdr_white_nits then keeps its value).
float display_colour_for_path(const DISPLAYCONFIG_PATH_INFO* path, DisplayColourInfo* info);
int display_any_advanced_colour(void);
// The info of the display whose GDI device name (\\.\DISPLAYn) is given; 1 when found.
int display_colour_for_device(const wchar_t* gdi_name, DisplayColourInfo* info);

// Seam for reading the configuration (QueryDisplayConfig unless replaced), so a configuration
// that keeps changing can be shown where the real one holds still. Null restores.
typedef LONG(WINAPI* DisplayConfigQuery)(UINT32 flags, UINT32* path_count, DISPLAYCONFIG_PATH_INFO* paths,
                                         UINT32* mode_count, DISPLAYCONFIG_MODE_INFO* modes,
                                         DISPLAYCONFIG_TOPOLOGY_ID* topology);
void display_set_config_query(DisplayConfigQuery query);
