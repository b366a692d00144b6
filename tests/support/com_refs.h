// The reference count of a COM object, read without changing it: tests compare it before and
// after a piece of code to prove the code released everything it took.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <unknwn.h>

inline ULONG test_refs_of(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
