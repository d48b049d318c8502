#include "WasapiToneDevice.h"

#include "DefaultEndpoint.h"

#include <windows.h>

#include <audioclient.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sys::win32 {

namespace {

constexpr std::int64_t HundredNsPerSecond = 10000000;
// As on Linux: a quarter of a second of stream, so that a tone placed ahead is written that early
// and a late wake-up of the feeding thread finds frames still queued.
constexpr REFERENCE_TIME BufferDuration = HundredNsPerSecond / 4;
// How long, and how far below the rate, an engine's position may count before its stream no
// longer tells where its frames sound (see KeepsPace); a device's clock is off by far less.
constexpr UINT64 PaceWindow = HundredNsPerSecond / 2;
constexpr double LeastPace = 0.8;
// How long after Start the steps of Wine's PulseAudio position are taken to learn how far its
// count trails the frames played since (see LearnTrail): long enough for a hundred of its steps,
// seen at many phases of the service's polls; short enough that the server's own drift against the
// counter (measured at up to 0.08 ms a second on a null sink) is not taken for part of it.
constexpr std::int64_t TrailLearnt = HundredNsPerSecond;

// The performance counter in 100 ns units, as IAudioClock::GetPosition gives its counter time.
std::int64_t Counter() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // In two parts, so that counters of tens of MHz do not overflow after days.
    return count.QuadPart / frequency.QuadPart * HundredNsPerSecond +
           count.QuadPart % frequency.QuadPart * HundredNsPerSecond / frequency.QuadPart;
}

// How the endpoint's mix format lays out one sample of one channel.
enum class Encoding { Float32, Int16, Int24, Int32 };

struct Layout {
    Encoding encoding = Encoding::Int16;
    unsigned channels = 1;
    unsigned bytesPerFrame = 2;
};

// The subtype GUIDs of WAVEFORMATEXTENSIBLE are the old format tags in a fixed frame.
WORD FormatTag(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < 22)
        return format.wFormatTag;
    const GUID& subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat;
    static const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                         0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    if (subtype.Data1 > 0xffff || std::memcmp(&subtype.Data2, tail, sizeof tail) != 0)
        return 0;
    return static_cast<WORD>(subtype.Data1);
}

bool Describe(const WAVEFORMATEX& format, Layout& layout) {
    const WORD tag = FormatTag(format);
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32)
        layout.encoding = Encoding::Float32;
    else if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16)
        layout.encoding = Encoding::Int16;
    else if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 24)
        layout.encoding = Encoding::Int24;
    else if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 32) // also 24 valid bits in 32
        layout.encoding = Encoding::Int32;
    else
        return false;
    layout.channels = format.nChannels;
    layout.bytesPerFrame = format.nBlockAlign;
    return layout.channels > 0 && layout.bytesPerFrame == layout.channels * format.wBitsPerSample / 8;
}

// One mono frame into every channel of the endpoint's frame.
void Convert(const std::int16_t* mono, long count, const Layout& layout, BYTE* out) {
    const unsigned width = layout.bytesPerFrame / layout.channels;
    for (long i = 0; i < count; ++i) {
        unsigned char sample[4];
        switch (layout.encoding) {
        case Encoding::Float32: {
            const float value = static_cast<float>(mono[i]) / 32768.0f;
            std::memcpy(sample, &value, 4);
            break;
        }
        case Encoding::Int16:
            std::memcpy(sample, &mono[i], 2);
            break;
        case Encoding::Int24:
        case Encoding::Int32: {
            const std::int32_t value = static_cast<std::int32_t>(mono[i]) * 65536;
            std::memcpy(sample, &value, 4); // little-endian: a 24-bit sample is its top three bytes
            if (layout.encoding == Encoding::Int24)
                std::memmove(sample, sample + 1, 3);
            break;
        }
        }
        for (unsigned c = 0; c < layout.channels; ++c, out += width)
            std::memcpy(out, sample, width);
    }
}

template <class Interface> void Release(Interface*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// COM on the device's thread for as long as the device lives. The device's first member, so that
// it ends after every other, each of which may hold a COM object until its own end.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Another apartment the thread had already (RPC_E_CHANGED_MODE) serves as well.
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return result_; }

  private:
    const HRESULT result_;
};

class WasapiToneDevice final : public ToneDevice {
  public:
    WasapiToneDevice() = default;
    ~WasapiToneDevice() override { Close(); }
    WasapiToneDevice(const WasapiToneDevice&) = delete;
    WasapiToneDevice& operator=(const WasapiToneDevice&) = delete;

    bool Open(std::string& error);
    unsigned Rate() const override { return rate_; }
    long BufferFrames() const override { return buffer_; }
    long PeriodFrames() const override { return period_; }
    DeviceStatus Status() override;
    long Write(const std::int16_t* frames, long count) override;
    // A shared-mode stream takes nothing back once it has been released to the engine.
    long Rewind(long) override { return 0; }
    bool Restart() override;

  private:
    bool Lost(HRESULT result);
    bool Lost() { return Lost(S_OK); }
    bool KeepsPace();
    void LearnTrail(std::int64_t played);
    void Close();

    const ComApartment com_;
    DefaultEndpoint endpoint_;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    IAudioClock* clock_ = nullptr;
    Layout layout_;
    unsigned rate_ = 0; // kept from the first endpoint, for the whole run
    long buffer_ = 0;
    long period_ = 0;
    UINT64 frequency_ = 0; // the clock's positions per second
    std::int64_t written_ = 0;
    bool started_ = false;
    bool broken_ = false;
    // The position last read, and the counter time it was first read at; whether it has moved
    // since the stream started (until then, it stands while the engine has yet to begin).
    UINT64 position_ = 0;
    UINT64 positionSeen_ = 0;
    bool moved_ = false;
    // A moved position and when it was first read, from which the engine's pace is measured.
    UINT64 paceFrom_ = 0;
    UINT64 paceSeen_ = 0;
    // Wine's PulseAudio driver: the middle of the Start call (counter time, 100 ns units), and how
    // far its position was seen to trail the frames played since (the least so far; -1 before any
    // step).
    bool winePulse_ = false;
    std::int64_t startedAt_ = 0;
    std::int64_t trail_ = -1;
};

void WasapiToneDevice::Close() {
    if (client_ && started_)
        client_->Stop();
    Release(clock_);
    Release(render_);
    Release(client_);
    written_ = 0;
    started_ = false;
    position_ = 0;
    positionSeen_ = 0;
    moved_ = false;
    paceFrom_ = 0;
    paceSeen_ = 0;
    startedAt_ = 0;
    trail_ = -1;
}

// The stream at the rate of the first endpoint opened: a later default with another mix rate has
// the engine convert ours; where the engine cannot, Initialize refuses, and the ticks stay silent
// until a later Restart finds an endpoint that takes the stream.
bool WasapiToneDevice::Open(std::string& error) {
    const auto failed = [&](const char* what, HRESULT result) {
        char text[96];
        wsprintfA(text, "%s failed (0x%08lx)", what, static_cast<unsigned long>(result));
        error = text;
        Close();
        return false;
    };
    if (!com_.Usable())
        return failed("CoInitializeEx", com_.Result());
    HRESULT result = endpoint_.Activate(&client_);
    if (FAILED(result))
        return failed("the default audio endpoint", result);
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(result = client_->GetMixFormat(&mix)))
        return failed("IAudioClient::GetMixFormat", result);
    Layout layout;
    const bool described = Describe(*mix, layout);
    DWORD flags = 0;
    if (rate_ == 0)
        rate_ = mix->nSamplesPerSec;
    else if (mix->nSamplesPerSec != rate_)
        flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    mix->nSamplesPerSec = rate_;
    mix->nAvgBytesPerSec = rate_ * mix->nBlockAlign;
    if (described)
        result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, BufferDuration, 0, mix, nullptr);
    CoTaskMemFree(mix);
    if (!described)
        return failed("the endpoint's mix format", E_NOTIMPL);
    if (FAILED(result))
        return failed("IAudioClient::Initialize", result);
    layout_ = layout;
    UINT32 frames = 0;
    REFERENCE_TIME period = 0;
    if (FAILED(result = client_->GetBufferSize(&frames)))
        return failed("IAudioClient::GetBufferSize", result);
    if (FAILED(result = client_->GetDevicePeriod(&period, nullptr)))
        return failed("IAudioClient::GetDevicePeriod", result);
    if (FAILED(result =
                   client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_))))
        return failed("IAudioRenderClient", result);
    if (FAILED(result = client_->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock_))))
        return failed("IAudioClock", result);
    if (FAILED(result = clock_->GetFrequency(&frequency_)) || frequency_ == 0)
        return failed("IAudioClock::GetFrequency", result);
    buffer_ = static_cast<long>(frames);
    period_ = std::max<long>(1, static_cast<long>(period * rate_ / HundredNsPerSecond));
    winePulse_ = endpoint_.WinePulse();
    broken_ = false;
    return true;
}

// Every failure of a running stream means it has to be made again: the endpoint was removed or
// disabled (AUDCLNT_E_DEVICE_INVALIDATED), the audio service restarted, or the stream's
// resources were taken. So does the user's choice of another default, where the stream is to go.
bool WasapiToneDevice::Lost(HRESULT result) {
    if (FAILED(result) || !client_ || endpoint_.Changed())
        broken_ = true;
    return broken_;
}

DeviceStatus WasapiToneDevice::Status() {
    DeviceStatus status;
    UINT32 padding = 0;
    if (Lost() || Lost(client_->GetCurrentPadding(&padding))) {
        status.broken = true;
        return status;
    }
    status.writable = buffer_ - static_cast<long>(padding);
    if (!started_)
        return status;
    UINT64 position = 0;
    UINT64 counter = 0; // the performance counter when the position held, in 100 ns units
    if (Lost(clock_->GetPosition(&position, &counter))) {
        status.broken = true;
        return status;
    }
    const auto played =
        static_cast<std::int64_t>(position / frequency_ * rate_ + position % frequency_ * rate_ / frequency_);
    if (played >= written_) {
        // Ran dry: the engine played silence of its own, and where our frames sound now is unknown.
        broken_ = true;
        status.broken = true;
        return status;
    }
    // An engine may move its position in steps (Wine's moves by whole periods, stamped with the time
    // of the call): a position read again unmoved held from when it was first read, which is
    // nearer the step and still no earlier than it.
    if (positionSeen_ == 0) {
        position_ = position;
        positionSeen_ = counter;
    } else if (position != position_) {
        position_ = position;
        positionSeen_ = counter;
        moved_ = true;
        if (!KeepsPace()) {
            broken_ = true;
            status.broken = true;
            return status;
        }
    } else if (moved_ &&
               counter - positionSeen_ > static_cast<UINT64>(buffer_) * HundredNsPerSecond / rate_) {
        // Frames queued and none played for longer than the buffer lasts, once the engine had
        // begun counting: it has stopped (Wine's, while its sound server is stopped), and when it
        // goes on, what it holds sounds at a time its position no longer tells.
        broken_ = true;
        status.broken = true;
        return status;
    }
    LearnTrail(played);
    const std::int64_t trailing =
        (std::max<std::int64_t>(0, trail_) * rate_ + HundredNsPerSecond / 2) / HundredNsPerSecond;
    status.delay = static_cast<long>(std::max<std::int64_t>(0, written_ - played - trailing));
    status.stampNs = static_cast<std::int64_t>(positionSeen_) * 100;
    status.timed = positionSeen_ != 0;
    return status;
}

long WasapiToneDevice::Write(const std::int16_t* frames, long count) {
    UINT32 padding = 0;
    if (Lost() || Lost(client_->GetCurrentPadding(&padding)))
        return -1;
    const long n = std::min(count, buffer_ - static_cast<long>(padding));
    if (n <= 0)
        return 0;
    BYTE* data = nullptr;
    if (Lost(render_->GetBuffer(static_cast<UINT32>(n), &data)))
        return -1;
    Convert(frames, n, layout_, data);
    if (Lost(render_->ReleaseBuffer(static_cast<UINT32>(n), 0)))
        return -1;
    written_ += n;
    // Started once it holds something to play, so that it does not begin by running dry.
    if (!started_) {
        const std::int64_t before = Counter();
        if (Lost(client_->Start()))
            return -1;
        startedAt_ = before + (Counter() - before) / 2;
        started_ = true;
    }
    return n;
}

// Whether the position has counted, over the window since it last did, near as many frames as the
// counter time passed holds. One that counts far fewer (Wine's, for some seconds after its sound
// server started again: a third to two thirds of the rate) belongs to an engine that takes frames
// more slowly than its server plays them: the server runs dry and plays what it is given sooner
// than the position tells, by however long it ran dry (150 to 215 ms heard early under Wine), and
// nothing the engine reports shows by how much. Such a stream is broken and made again, as one
// that stopped counting is; the next is made once the server has its pace again. A position that
// stands for a while (less than the buffer lasts) and then catches up has kept pace by its move.
bool WasapiToneDevice::KeepsPace() {
    if (paceSeen_ == 0 || position_ < paceFrom_) {
        paceFrom_ = position_;
        paceSeen_ = positionSeen_;
        return true;
    }
    const UINT64 elapsed = positionSeen_ - paceSeen_;
    if (elapsed < PaceWindow)
        return true;
    const double counted = static_cast<double>(position_ - paceFrom_) / static_cast<double>(frequency_);
    if (counted < static_cast<double>(elapsed) / HundredNsPerSecond * LeastPace)
        return false;
    paceFrom_ = position_;
    paceSeen_ = positionSeen_;
    return true;
}

// Wine's PulseAudio driver (dlls/winepulse.drv/pulse.c, Wine 8) does not count what its server
// plays: its position is what its timer thread has passed on, a period at each pass. That thread
// is made once Start has unpaused the server's stream, which plays from then on; its first passes
// each count a period whatever the server did, and only later passes are paced by the server's
// clock. So the count starts a little after the stream's first frame sounds (the thread's start
// and its first sleeps' lateness: 1 to 2 ms measured) and trails it by as much for the stream's
// life. The steps of the stream's first second, each stamped when first seen, tell by how much:
// the least of how far each trails the frames sounded since Start (a step seen late trails more),
// kept from then on, so that the position's steps still tell the server's rate.
void WasapiToneDevice::LearnTrail(std::int64_t played) {
    const std::int64_t sinceStart = static_cast<std::int64_t>(positionSeen_) - startedAt_;
    if (!winePulse_ || played == 0 || sinceStart > TrailLearnt)
        return;
    const std::int64_t trail = std::max<std::int64_t>(0, sinceStart - played * HundredNsPerSecond / rate_);
    trail_ = trail_ < 0 ? trail : std::min(trail_, trail);
}

bool WasapiToneDevice::Restart() {
    Close();
    std::string error;
    return Open(error);
}

} // namespace

std::unique_ptr<ToneDevice> OpenWasapiToneDevice(std::string& error) {
    auto device = std::make_unique<WasapiToneDevice>();
    if (!device->Open(error))
        return nullptr;
    return device;
}

} // namespace sys::win32
