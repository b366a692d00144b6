// Releasing a COM interface pointer held in a field or local: safe on null, leaves it null, so
// a release function can run on a half-built state and run twice.
#pragma once

template <typename T> void com_release(T** p)
{
    if (*p) (*p)->Release();
    *p = nullptr;
}
