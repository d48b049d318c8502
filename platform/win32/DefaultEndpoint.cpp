#include "DefaultEndpoint.h"

#include <mmdeviceapi.h>

#include <atomic>

namespace sys::win32 {

// Told by the enumerator, on a thread of its own, of every change of the default; the device only
// asks whether there was one.
struct DefaultEndpoint::Watch final : IMMNotificationClient {
    IMMDeviceEnumerator* enumerator = nullptr;
    std::atomic<bool> changed{false};
    std::atomic<ULONG> references{1};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives as long as the DefaultEndpoint that owns it, which unregisters it first.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole)
            changed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

// No enumerator on Windows XP, which has no WASAPI: then every Activate fails. Where the watch
// cannot be registered, a removed device still shows itself, by AUDCLNT_E_DEVICE_INVALIDATED.
DefaultEndpoint::DefaultEndpoint() : watch_(std::make_unique<Watch>()) {
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&watch_->enumerator))))
        watch_->enumerator = nullptr;
    else
        watch_->enumerator->RegisterEndpointNotificationCallback(watch_.get());
}

DefaultEndpoint::~DefaultEndpoint() {
    if (!watch_->enumerator)
        return;
    watch_->enumerator->UnregisterEndpointNotificationCallback(watch_.get());
    watch_->enumerator->Release();
}

HRESULT DefaultEndpoint::Activate(IAudioClient** client) {
    *client = nullptr;
    if (!watch_->enumerator)
        return REGDB_E_CLASSNOTREG;
    watch_->changed = false;
    IMMDevice* device = nullptr;
    HRESULT result = watch_->enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (FAILED(result))
        return result;
    result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client));
    device->Release();
    return result;
}

bool DefaultEndpoint::Changed() const {
    return watch_->changed;
}

// Wine's audio devices load the driver that serves them into the process, under its own name.
bool DefaultEndpoint::WinePulse() const {
    return GetModuleHandleW(L"winepulse.drv") != nullptr;
}

} // namespace sys::win32
