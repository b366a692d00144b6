// The IUnknown part every fake COM object of the tests shares: interlocked reference counting
// (fakes live on recording, capture and probe threads), QueryInterface for IUnknown, the
// interface and the one it extends, and a count of live objects that a test checks after each
// case to prove the code under test released everything.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <unknwn.h>

template <typename Interface, typename Extended = Interface> class FakeCom : public Interface {
public:
    explicit FakeCom(volatile LONG* live) : live_count(live) { InterlockedIncrement(live_count); }
    virtual ~FakeCom() { InterlockedDecrement(live_count); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface) || iid == __uuidof(Extended)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = InterlockedDecrement(&refs);
        if (n == 0) delete this;
        return n;
    }

private:
    volatile LONG* live_count;
    volatile LONG refs = 1;
};
