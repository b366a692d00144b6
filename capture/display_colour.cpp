/*
 * Finds out whether displays run advanced colour and how bright their SDR white is, by walking the
 * active paths of the Windows display configuration. Both lookups, for any display and for one
 * named device, read the paths into heap arrays, ask about a path's target through
 * display_colour_for_path, and free the arrays before returning. The one piece of state kept
 * between calls is the replaceable query function.
 */
#include "capture/display_colour.h"

#include "base/heap.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/display_colour_units.h"

// The device-information packets have fixed sizes that the service checks.
static_assert(sizeof(DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO) == 32, "advanced colour packet");
static_assert(sizeof(DISPLAYCONFIG_SDR_WHITE_LEVEL) == 24, "SDR white packet");
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84, "source name packet");

namespace {

// A configuration that changes between the size query and the read is read again, this many
// times at most: a display being plugged in settles within a round or two, and a caller must
// never hang on one that does not.
enum { DISPLAY_CONFIG_ROUNDS = 3 };

struct DisplayColourState {
    DisplayConfigQuery query;  // null: QueryDisplayConfig
};

DisplayColourState g_display_colour = {};

// Owns both arrays. The counts start as capacities and end as the numbers of entries the read
// filled in.
struct DisplayConfig {
    DISPLAYCONFIG_PATH_INFO* paths;
    DISPLAYCONFIG_MODE_INFO* modes;
    UINT32 path_count;
    UINT32 mode_count;
};

// Also runs when just one of the two allocations succeeded, so either pointer may be null here.
void display_config_free(DisplayConfig* config)
{
    heap_free(config->paths);
    heap_free(config->modes);
    config->paths = nullptr;
    config->modes = nullptr;
    config->path_count = config->mode_count = 0;
}

// The active paths; asked again while the configuration changes between the size query and
// the read (each change shows as ERROR_INSUFFICIENT_BUFFER), for a few rounds.
int display_config_read(DisplayConfig* config)
{
    DisplayConfigQuery query = g_display_colour.query ? g_display_colour.query : QueryDisplayConfig;
    for (int round = 0; round < DISPLAY_CONFIG_ROUNDS; round++) {
        *config = {};
        // Sizes are asked for in each round, because buffers sized for the previous configuration
        // are what made the last read fail.
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &config->path_count, &config->mode_count) !=
            ERROR_SUCCESS)
            return 0;
        config->paths = (DISPLAYCONFIG_PATH_INFO*)heap_alloc_zero(sizeof(DISPLAYCONFIG_PATH_INFO) * config->path_count);
        config->modes = (DISPLAYCONFIG_MODE_INFO*)heap_alloc_zero(sizeof(DISPLAYCONFIG_MODE_INFO) * config->mode_count);
        if (!config->paths || !config->modes) {
            display_config_free(config);
            return 0;
        }
        // The counts go in as capacities and come back as entries written, so callers loop to
        // path_count and not to the allocated size.
        LONG rc = query(QDC_ONLY_ACTIVE_PATHS, &config->path_count, config->paths, &config->mode_count, config->modes,
                        nullptr);
        if (rc == ERROR_SUCCESS) return 1;
        display_config_free(config);
        // Only a too-small buffer earns another round; another error ends the read, with the
        // arrays already freed.
        if (rc != ERROR_INSUFFICIENT_BUFFER) return 0;
    }
    log_write(L"capture: the display configuration kept changing, taken as no advanced colour");
    return 0;
}

void info_reset(DisplayColourInfo* info)
{
    info->supported = 0;
    info->enabled = 0;
    info->sdr_white_nits = 80.0f;
}

} // namespace

// The two queries are independent, and one that fails leaves its fields of info as they were, so
// callers put defaults there first.
float display_colour_for_path(const DISPLAYCONFIG_PATH_INFO* path, DisplayColourInfo* info)
{
    DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO colour = {};
    colour.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO;
    colour.header.size = sizeof colour;
    colour.header.adapterId = path->targetInfo.adapterId;
    colour.header.id = path->targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&colour.header) == ERROR_SUCCESS) {
        // Bit 0 is support and bit 1 is the current state: a value of 1 is a capable display with
        // advanced colour switched off.
        info->supported = (colour.value & 1) ? 1 : 0;
        info->enabled = (colour.value & 2) ? 1 : 0;
    }
    DISPLAYCONFIG_SDR_WHITE_LEVEL white = {};
    white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    white.header.size = sizeof white;
    white.header.adapterId = path->targetInfo.adapterId;
    white.header.id = path->targetInfo.id;
    // A level of 0 is treated like a failed query, which keeps a white of 0 nits out of info.
    if (DisplayConfigGetDeviceInfo(&white.header) != ERROR_SUCCESS || white.SDRWhiteLevel == 0) return 0.0f;
    info->sdr_white_nits = display_nits_from_level(white.SDRWhiteLevel);
    return info->sdr_white_nits;
}

int display_any_advanced_colour(void)
{
    DisplayConfig config;
    if (!display_config_read(&config)) return 0;
    DisplayColourInfo info = {0, 0, 80.0f};
    // Stops at the first path with advanced colour on; with no paths at all, enabled keeps its
    // initial 0.
    for (UINT32 i = 0; i < config.path_count && !info.enabled; i++) {
        info_reset(&info);
        display_colour_for_path(&config.paths[i], &info);
    }
    display_config_free(&config);
    return info.enabled;
}

int display_colour_for_device(const wchar_t* gdi_name, DisplayColourInfo* info)
{
    // Done before the name check, so each return of 0 leaves usable defaults in info.
    info_reset(info);
    if (!gdi_name || !gdi_name[0]) return 0;
    DisplayConfig config;
    if (!display_config_read(&config)) return 0;
    int found = 0;
    for (UINT32 i = 0; i < config.path_count && !found; i++) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        // The GDI name belongs to the source side of a path, while the colour state is asked of
        // its target.
        source.header.adapterId = config.paths[i].sourceInfo.adapterId;
        source.header.id = config.paths[i].sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        if (!text_equal_nocase(source.viewGdiDeviceName, gdi_name)) continue;
        display_colour_for_path(&config.paths[i], info);
        // A name match counts as found even if the colour queries failed; info then still holds
        // defaults.
        found = 1;
    }
    display_config_free(&config);
    return found;
}

// Replaces the read alone: buffer sizes still come from GetDisplayConfigBufferSizes.
void display_set_config_query(DisplayConfigQuery query) { g_display_colour.query = query; }
