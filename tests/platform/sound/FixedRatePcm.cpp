// An ALSA device that plays mono 16-bit frames at 44.1 kHz and nothing else, as a raw card does
// whose own rate that is, and keeps every frame written to it in a file: ALSA loads it by the
// configuration a test gives (pcm_type.fixed_rate { lib ... }, then type fixed_rate, file PATH).
// Its position runs on the monotonic clock from its start.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace {

constexpr unsigned Rate = 44100;

struct FixedRate {
    snd_pcm_ioplug_t io{};
    std::FILE* frames = nullptr;
    std::int64_t startNs = 0;
};

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int Start(snd_pcm_ioplug_t* io) {
    static_cast<FixedRate*>(io->private_data)->startNs = MonotonicNs();
    return 0;
}

int Stop(snd_pcm_ioplug_t*) {
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    const auto* device = static_cast<FixedRate*>(io->private_data);
    const std::int64_t played = (MonotonicNs() - device->startNs) * Rate / 1000000000;
    return static_cast<snd_pcm_sframes_t>(played % static_cast<std::int64_t>(io->buffer_size));
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    const auto* samples =
        static_cast<const char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    std::fwrite(samples, 2, size, static_cast<FixedRate*>(io->private_data)->frames);
    return static_cast<snd_pcm_sframes_t>(size);
}

int Close(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<FixedRate*>(io->private_data);
    std::fclose(device->frames);
    close(io->poll_fd);
    delete device;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.transfer = Transfer;
    c.close = Close;
    return c;
}();

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(fixed_rate) {
    const char* path = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) == 0 && std::string_view(id) == "file")
            snd_config_get_string(entry, &path);
    }
    if (!path || stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    auto* device = new FixedRate;
    device->frames = std::fopen(path, "wb");
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "fixed rate";
    device->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    device->io.poll_fd = eventfd(1, EFD_CLOEXEC);
    device->io.poll_events = POLLOUT;
    device->io.callback = &callbacks;
    device->io.private_data = device;
    int error = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (error < 0) {
        std::fclose(device->frames);
        close(device->io.poll_fd);
        delete device;
        return error;
    }
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned format[] = {SND_PCM_FORMAT_S16};
    if ((error = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (error = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_RATE, Rate, Rate)) < 0) {
        snd_pcm_ioplug_delete(&device->io);
        return error;
    }
    *pcmp = device->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(fixed_rate)
}
