#include "FakeEndpoint.h"

#include "DefaultEndpoint.h"

#include <cstring>

namespace fake {

Endpoint* current = nullptr;
bool defaultChanged = false;
std::vector<Released> released;

namespace {

// Asking for the apartment the device uses answers S_FALSE where the thread has it already; either
// answer is balanced at once.
bool ComInitialized() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result))
        CoUninitialize();
    return result == S_FALSE;
}

void LetGo(const char* what) {
    released.push_back({what, ComInitialized()});
}

} // namespace

WAVEFORMATEXTENSIBLE MixFormat(bool floating, WORD bits, WORD channels, DWORD rate) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
    f.Format.cbSize = sizeof f - sizeof f.Format;
    f.Samples.wValidBitsPerSample = bits;
    f.dwChannelMask = channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : SPEAKER_FRONT_CENTER;
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and _PCM: the format tag in the base GUID.
    f.SubFormat = {floating ? 3u : 1u, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return f;
}

namespace {

// The three objects of one stream share the endpoint's script and a count of references.
struct Stream;

struct Render final : IAudioRenderClient {
    Stream* stream;
    std::vector<BYTE> buffer;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override;
};

struct Clock final : IAudioClock {
    Stream* stream;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* frequency) override;
    HRESULT STDMETHODCALLTYPE GetPosition(UINT64* position, UINT64* counter) override;
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override {
        *characteristics = 0;
        return S_OK;
    }
};

struct Stream final : IAudioClient {
    Endpoint& endpoint;
    ULONG references = 1;
    Render render;
    Clock clock;

    explicit Stream(Endpoint& e) : endpoint(e) {
        render.stream = this;
        clock.stream = this;
    }
    HRESULT Failure() const { return endpoint.failure; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) {
            fake::LetGo("the audio client");
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                         LPCGUID) override {
        if (FAILED(Failure()))
            return Failure();
        if (mode != AUDCLNT_SHAREMODE_SHARED || periodicity != 0 || endpoint.initialized)
            return E_INVALIDARG;
        endpoint.initialized = true;
        endpoint.flags = flags;
        endpoint.format = *format;
        endpoint.bufferFrames = static_cast<UINT32>(duration * format->nSamplesPerSec / 10000000);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        *frames = endpoint.bufferFrames;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
        *latency = endpoint.period;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* padding) override {
        *padding = endpoint.padding;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX** closest) override {
        if (closest)
            *closest = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = endpoint.mix;
        *format = &copy->Format;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                              REFERENCE_TIME* minimum) override {
        if (defaultPeriod)
            *defaultPeriod = endpoint.period;
        if (minimum)
            *minimum = endpoint.period;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        LARGE_INTEGER count, frequency;
        QueryPerformanceCounter(&count);
        QueryPerformanceFrequency(&frequency);
        endpoint.startedAt =
            static_cast<UINT64>(count.QuadPart / frequency.QuadPart * 10000000 +
                                count.QuadPart % frequency.QuadPart * 10000000 / frequency.QuadPart);
        endpoint.started = SUCCEEDED(Failure());
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        endpoint.started = false;
        return Failure();
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return Failure(); }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return Failure(); }
    HRESULT STDMETHODCALLTYPE GetService(REFIID id, void** service) override {
        if (FAILED(Failure()))
            return Failure();
        if (id == __uuidof(IAudioRenderClient))
            *service = static_cast<IAudioRenderClient*>(&render);
        else if (id == __uuidof(IAudioClock))
            *service = static_cast<IAudioClock*>(&clock);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
};

ULONG Render::AddRef() {
    return stream->AddRef();
}
ULONG Render::Release() {
    return stream->Release();
}
ULONG Clock::AddRef() {
    return stream->AddRef();
}
ULONG Clock::Release() {
    return stream->Release();
}

HRESULT Render::GetBuffer(UINT32 frames, BYTE** data) {
    Endpoint& e = stream->endpoint;
    if (FAILED(e.failure))
        return e.failure;
    if (frames + e.padding > e.bufferFrames)
        return AUDCLNT_E_BUFFER_TOO_LARGE;
    buffer.assign(static_cast<std::size_t>(frames) * e.mix.Format.nBlockAlign, 0xee);
    *data = buffer.data();
    return S_OK;
}

HRESULT Render::ReleaseBuffer(UINT32 frames, DWORD) {
    Endpoint& e = stream->endpoint;
    if (FAILED(e.failure))
        return e.failure;
    e.rendered.insert(e.rendered.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(frames) * e.mix.Format.nBlockAlign);
    e.padding += frames;
    return S_OK;
}

HRESULT Clock::GetFrequency(UINT64* frequency) {
    *frequency = stream->endpoint.frequency;
    return stream->endpoint.failure;
}

HRESULT Clock::GetPosition(UINT64* position, UINT64* counter) {
    *position = stream->endpoint.position;
    if (counter)
        *counter = stream->endpoint.counter;
    return stream->endpoint.failure;
}

} // namespace

} // namespace fake

namespace sys::win32 {

struct DefaultEndpoint::Watch {};

DefaultEndpoint::DefaultEndpoint() = default;
DefaultEndpoint::~DefaultEndpoint() {
    fake::LetGo("the watch on the default endpoint");
}

HRESULT DefaultEndpoint::Activate(IAudioClient** client) {
    fake::defaultChanged = false;
    *client = fake::current ? new fake::Stream(*fake::current) : nullptr;
    return fake::current ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND); // as Windows says it: no endpoint
}

bool DefaultEndpoint::Changed() const {
    return fake::defaultChanged;
}

bool DefaultEndpoint::WinePulse() const {
    return fake::current && fake::current->winePulse;
}

} // namespace sys::win32
