#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincodec.h>

#include "app/log.h"
#include "snip/encode.h"

namespace {

struct ImagingState {
    IWICImagingFactory* factory;  // owned
    UINT png_format;
};

ImagingState g_imaging;

} // namespace

int imaging_init(void)
{
    if (!g_imaging.png_format) g_imaging.png_format = RegisterClipboardFormatW(L"PNG");
    if (g_imaging.factory) return 1;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  (void**)&g_imaging.factory);
    if (FAILED(hr)) {
        g_imaging.factory = nullptr;
        log_write(L"save: imaging factory FAILED hr=0x%08lX", (unsigned long)hr);
        return 0;
    }
    return 1;
}

void imaging_shutdown(void)
{
    if (g_imaging.factory) g_imaging.factory->Release();
    g_imaging.factory = nullptr;
}

unsigned imaging_png_clipboard_format(void) { return g_imaging.png_format; }
