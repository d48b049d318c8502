#include "PulseToneDevice.h"

#include "ToneStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sys {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
// The server converts from whatever rate it is given.
constexpr unsigned FramesPerSecond = WantedRate;
constexpr long Period = static_cast<long>(std::uint64_t{FramesPerSecond} * StreamPeriodUs / 1000000);
constexpr long Buffer = static_cast<long>(std::uint64_t{FramesPerSecond} * StreamBufferUs / 1000000);
constexpr long LongestServerDelay = static_cast<long>(FramesPerSecond * LongestServerDelayMs / 1000);
constexpr long BytesPerFrame = sizeof(std::int16_t);
// How long connecting to the server and starting a stream may take. libpulse's own limit is 30 s,
// which a stopped server would use up each time the service's thread tries it again; the service's
// thread is held up meanwhile, not the ticks.
constexpr pa_usec_t ServerAnswerUs = 2000000;
// A change between the wall clock and the monotonic one beyond this is the wall clock being set: a
// slew changes it by microseconds over a report's round trip.
constexpr std::int64_t ClockSetNs = 500000;
// How long a sink's reading ahead of what sounds counts, at least, for what may be taken back.
constexpr std::int64_t ReadAheadWindowNs = NsPerSecond / 2;

std::int64_t Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

// What takes a time of the wall clock onto the monotonic clock. A thread held up between the two
// readings makes it out by as long: now and then, under load, a report let go for nothing.
std::int64_t WallLessMonotonic() {
    const std::int64_t wall = Now(CLOCK_REALTIME);
    return wall - Now(CLOCK_MONOTONIC);
}

// The stream is scheduled on by the server's own reports of where it stands, each asked for as the last
// one came in: the frame its sink plays at the moment the server stamped the report. Its library's
// estimate between reports (what ALSA's plugin gives as the delay) is not used: it moves the
// position on at a rate it works out from the reports it has had, as they reached the program, and
// under emulation that rate was off by up to 0.6 % for the first ten seconds or more of a stream.
class PulseToneDevice final : public ToneDevice {
  public:
    PulseToneDevice(std::string server, std::string sink)
        : server_(std::move(server)), sink_(std::move(sink)) {}
    ~PulseToneDevice() override;

    bool Open(std::string& error);
    bool Answered() const { return !timedOut_; }
    unsigned Rate() const override { return FramesPerSecond; }
    long BufferFrames() const override { return Buffer; }
    long PeriodFrames() const override { return Period; }
    DeviceStatus Status() override;
    long Write(const std::int16_t* frames, long count) override;
    long Rewind(long frames) override;
    bool Restart() override;

  private:
    static void Changed(pa_context* context, void* self);
    static void Changed(pa_stream* stream, void* self);
    static void RanDry(pa_stream* stream, void* self);
    static void Moved(pa_stream* stream, void* self);
    static void Reported(pa_stream* stream, int success, void* self);
    static void TimedOut(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    // Waits for the server's next word, or until the bound set by Bound has passed: false then.
    void Bound();
    bool Wait();
    void Unbound();
    bool Reconnect();
    // With the main loop's lock held:
    bool Connect(std::string& error);
    bool Start(std::string& error);
    void Stop();
    bool Working() const;
    std::string Why() const;

    const std::string server_;
    const std::string sink_;
    pa_threaded_mainloop* loop_ = nullptr;
    // The rest only with the main loop's lock held, which its thread holds in the callbacks.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::int64_t written_ = 0; // frames given to the stream, less those taken back
    // Frames taken back: the server's write index is that far on, over silence, and the next write
    // goes back to written_.
    std::int64_t takenBack_ = 0;
    bool ranDry_ = false;
    bool asking_ = false;
    std::int64_t askedOffsetNs_ = 0; // the wall clock less the monotonic one, as a report was asked for
    pa_time_event* bound_ = nullptr;
    bool timedOut_ = false;
    // The last report: the frame that sounded at stampNs (CLOCK_MONOTONIC).
    bool reported_ = false;
    bool moved_ = false; // since the last timed status
    std::int64_t sounding_ = 0;
    std::int64_t stampNs_ = 0;
    // The most frames the sink had read from the stream beyond what sounded, in the reports of this
    // window and the one before it: a stream moved off a sink with a long buffer soon has less.
    std::int64_t readAhead_[2] = {0, 0};
    std::int64_t windowNs_ = 0;
    void ReadAhead(std::int64_t frames);
};

class Locked {
  public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

PulseToneDevice::~PulseToneDevice() {
    if (!loop_)
        return;
    {
        Locked hold(loop_);
        Stop();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseToneDevice::Open(std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        if (loop_)
            pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        error = "PulseAudio's main loop would not start";
        return false;
    }
    Locked hold(loop_);
    Bound();
    const bool opened = Connect(error) && Start(error);
    Unbound();
    return opened;
}

void PulseToneDevice::Changed(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseToneDevice*>(self)->loop_, 0);
}

void PulseToneDevice::Changed(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseToneDevice*>(self)->loop_, 0);
}

void PulseToneDevice::RanDry(pa_stream*, void* self) {
    static_cast<PulseToneDevice*>(self)->ranDry_ = true;
}

// On another sink the stream is read as that sink reads: what the last one read ahead bounds
// nothing there, and where the stream stands is known again from the next report, which says the
// stream moved: PulseAudio keeps a moved stream's time near where it would have been, and a move
// that shifts it by a few milliseconds looks like no more than its reports' spread.
void PulseToneDevice::Moved(pa_stream*, void* self) {
    auto& device = *static_cast<PulseToneDevice*>(self);
    device.reported_ = false;
    device.readAhead_[0] = device.readAhead_[1] = 0;
    device.moved_ = true;
}

void PulseToneDevice::Reported(pa_stream* stream, int success, void* self) {
    auto& device = *static_cast<PulseToneDevice*>(self);
    device.asking_ = false;
    const pa_timing_info* report = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!report || !report->playing || report->read_index_corrupt || report->write_index_corrupt) {
        device.reported_ = false;
        return;
    }
    // Stamped by the server's wall clock (the program's, on the same machine), between the asking
    // and now, and taken over onto the monotonic clock by how the two clocks stood then. Where the
    // wall clock was set in between, the report's stamp could be on either side of the setting:
    // the report is let go, and the next one asked for.
    const std::int64_t offset = WallLessMonotonic();
    if (std::abs(offset - device.askedOffsetNs_) > ClockSetNs)
        return;
    const std::int64_t stamp = static_cast<std::int64_t>(report->timestamp.tv_sec) * NsPerSecond +
                               static_cast<std::int64_t>(report->timestamp.tv_usec) * 1000;
    device.stampNs_ = stamp - offset;
    device.sounding_ = report->read_index / BytesPerFrame -
                       static_cast<std::int64_t>(report->sink_usec) * FramesPerSecond / 1000000;
    device.reported_ = true;
    device.ReadAhead(static_cast<std::int64_t>(report->read_index / BytesPerFrame) - device.sounding_);
}

void PulseToneDevice::ReadAhead(std::int64_t frames) {
    if (stampNs_ - windowNs_ > ReadAheadWindowNs) {
        readAhead_[1] = readAhead_[0];
        readAhead_[0] = 0;
        windowNs_ = stampNs_;
    }
    readAhead_[0] = std::max(readAhead_[0], frames);
}

void PulseToneDevice::TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& device = *static_cast<PulseToneDevice*>(self);
    device.timedOut_ = true;
    pa_threaded_mainloop_signal(device.loop_, 0);
}

void PulseToneDevice::Bound() {
    Unbound();
    timedOut_ = false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), ServerAnswerUs);
    bound_ = api->time_new(api, &when, &PulseToneDevice::TimedOut, this);
}

void PulseToneDevice::Unbound() {
    if (!bound_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    api->time_free(bound_);
    bound_ = nullptr;
}

bool PulseToneDevice::Wait() {
    pa_threaded_mainloop_wait(loop_);
    return !timedOut_;
}

std::string PulseToneDevice::Why() const {
    return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_));
}

bool PulseToneDevice::Connect(std::string& error) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvantic");
    if (!context_) {
        error = "PulseAudio: no context";
        return false;
    }
    pa_context_set_state_callback(context_, &PulseToneDevice::Changed, this);
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOFLAGS,
                           nullptr) < 0) {
        error = Why();
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = Why();
            return false;
        }
        if (!Wait()) {
            error = "PulseAudio: the server did not answer";
            return false;
        }
    }
}

bool PulseToneDevice::Start(std::string& error) {
    const pa_sample_spec format{PA_SAMPLE_S16NE, FramesPerSecond, 1};
    stream_ = pa_stream_new(context_, "Tones", &format, nullptr);
    if (!stream_) {
        error = Why();
        return false;
    }
    pa_stream_set_state_callback(stream_, &PulseToneDevice::Changed, this);
    pa_stream_set_underflow_callback(stream_, &PulseToneDevice::RanDry, this);
    pa_stream_set_moved_callback(stream_, &PulseToneDevice::Moved, this);
    // As through ALSA's plugin: playing starts once all but a period of the buffer is filled, and the
    // server asks for each period as the buffer makes room for it, which keeps its own part short.
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = Buffer * BytesPerFrame;
    buffer.prebuf = (Buffer - Period) * BytesPerFrame;
    buffer.minreq = Period * BytesPerFrame;
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &buffer,
                                   PA_STREAM_EARLY_REQUESTS, nullptr, nullptr) < 0) {
        error = Why();
        return false;
    }
    written_ = 0;
    takenBack_ = 0;
    readAhead_[0] = readAhead_[1] = 0;
    windowNs_ = 0;
    ranDry_ = false;
    asking_ = false;
    reported_ = false;
    moved_ = false;
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = Why();
            return false;
        }
        if (!Wait()) {
            error = "PulseAudio: the server did not answer";
            return false;
        }
    }
}

void PulseToneDevice::Stop() {
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

bool PulseToneDevice::Working() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY && stream_ &&
           pa_stream_get_state(stream_) == PA_STREAM_READY && !ranDry_;
}

// Asks for the next report as soon as the last is in: the reports are what the tones are scheduled
// by, and the more of them, the nearer the one that the tone service keeps.
DeviceStatus PulseToneDevice::Status() {
    Locked hold(loop_);
    DeviceStatus status;
    if (!Working()) {
        status.broken = true;
        return status;
    }
    // Frames taken back are written again whenever the server asks for more or not: they are in its
    // queue already.
    const std::size_t writable = pa_stream_writable_size(stream_);
    status.writable = writable == static_cast<std::size_t>(-1)
                          ? 0
                          : static_cast<long>(writable / BytesPerFrame + takenBack_);
    if (!asking_) {
        askedOffsetNs_ = WallLessMonotonic();
        if (pa_operation* asked = pa_stream_update_timing_info(stream_, &PulseToneDevice::Reported, this)) {
            pa_operation_unref(asked);
            asking_ = true;
        }
    }
    if (reported_) {
        status.delay = static_cast<long>(written_ - sounding_);
        status.stampNs = stampNs_;
        status.timed = status.delay >= 0 && status.delay <= Buffer + LongestServerDelay;
        status.moved = moved_ && status.timed;
        if (status.timed)
            moved_ = false;
    }
    return status;
}

long PulseToneDevice::Write(const std::int16_t* frames, long count) {
    Locked hold(loop_);
    if (!Working())
        return -EPIPE;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        return -EPIPE;
    const long taken = std::min(count, static_cast<long>(writable / BytesPerFrame + takenBack_));
    if (taken <= 0)
        return 0;
    if (pa_stream_write(stream_, frames, static_cast<std::size_t>(taken) * BytesPerFrame, nullptr,
                        -takenBack_ * BytesPerFrame, PA_SEEK_RELATIVE) < 0)
        return -EPIPE;
    written_ += taken;
    takenBack_ = 0;
    return taken;
}

// The server's queue is written over where it has yet to be read: a write at an index the sink has
// read already has the sink render it again where the sink can, else that part is lost. So frames
// are taken back only beyond what the sink can have read: what sounds now, by the last report, and
// the most it has read ahead of that lately. They are written over with silence at once, since the
// next write may be a while coming.
long PulseToneDevice::Rewind(long frames) {
    Locked hold(loop_);
    if (!Working() || !reported_ || frames <= 0)
        return 0;
    const std::int64_t sinceNs = Now(CLOCK_MONOTONIC) - stampNs_;
    const std::int64_t read =
        sounding_ + sinceNs * FramesPerSecond / NsPerSecond + std::max(readAhead_[0], readAhead_[1]);
    const long back = static_cast<long>(std::min<std::int64_t>(frames, written_ - read));
    if (back <= 0)
        return 0;
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(back), 0);
    if (pa_stream_write(stream_, silence.data(), silence.size() * BytesPerFrame, nullptr,
                        -(takenBack_ + back) * BytesPerFrame, PA_SEEK_RELATIVE) < 0)
        return 0;
    written_ -= back;
    takenBack_ = back;
    return back;
}

// A stream that ran dry, or whose server went away, is made anew; on a new connection where the old
// one is gone.
bool PulseToneDevice::Restart() {
    Locked hold(loop_);
    Bound();
    const bool started = Reconnect();
    Unbound();
    return started;
}

bool PulseToneDevice::Reconnect() {
    Stop();
    std::string error;
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (!Connect(error))
            return false;
    }
    return Start(error);
}

} // namespace

std::unique_ptr<ToneDevice> OpenPulseToneDevice(const std::string& server, const std::string& sink,
                                                std::string& error, bool& answered) {
    auto device = std::make_unique<PulseToneDevice>(server, sink);
    const bool opened = device->Open(error);
    answered = device->Answered();
    if (!opened)
        return nullptr;
    return device;
}

} // namespace sys
