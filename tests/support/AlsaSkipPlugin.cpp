// An ALSA PCM stage that loses `frames` frames of the stream from frame `at` on, as a player
// that skipped them would, and passes everything else through unchanged (16-bit samples). A
// test puts it in front of a tap to fake a writer that skips, or behind the tap to fake frames
// lost on their way to the server:
//   pcm_type.lumeko_skip { lib "/path/libasound_module_pcm_lumeko_skip.so" }
//   pcm.!default { type lumeko_skip at 11025 frames 256 slave.pcm "next" }
// ALSA's stages pass frame for frame, so the stream runs `frames` late until the skip (a line
// of that length, silent at first) and on time after it: what a listener hears is the stream
// with those frames cut out.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Skip {
    snd_pcm_extplug_t ext{};
    long at = 0;
    long frames = 0;
    std::uint64_t passed = 0;       // stream frames through the stage
    std::vector<std::int16_t> line; // the last `frames` frames before the skip
};

std::int16_t* Sample(const snd_pcm_channel_area_t& area, snd_pcm_uframes_t frame) {
    return reinterpret_cast<std::int16_t*>(static_cast<char*>(area.addr) +
                                           (area.first + area.step * frame) / 8);
}

snd_pcm_sframes_t Transfer(snd_pcm_extplug_t* ext, const snd_pcm_channel_area_t* dst,
                           snd_pcm_uframes_t dstOffset, const snd_pcm_channel_area_t* src,
                           snd_pcm_uframes_t srcOffset, snd_pcm_uframes_t size) {
    Skip* skip = static_cast<Skip*>(ext->private_data);
    const unsigned channels = ext->channels;
    const auto n = static_cast<std::uint64_t>(skip->frames);
    const std::uint64_t end = static_cast<std::uint64_t>(skip->at) + n; // on time from here
    if (skip->line.size() != n * channels)
        skip->line.assign(n * channels, 0);
    for (snd_pcm_uframes_t i = 0; i < size; ++i, ++skip->passed) {
        for (unsigned c = 0; c < channels; ++c) {
            const std::int16_t in = *Sample(src[c], srcOffset + i);
            std::int16_t out = in;
            if (n > 0 && skip->passed < end) {
                std::int16_t& held = skip->line[(skip->passed % n) * channels + c];
                out = held; // the frame `frames` before this one (silence at the start)
                held = in;
            }
            *Sample(dst[c], dstOffset + i) = out;
        }
    }
    return static_cast<snd_pcm_sframes_t>(size);
}

int Close(snd_pcm_extplug_t* ext) {
    delete static_cast<Skip*>(ext->private_data);
    return 0;
}

const snd_pcm_extplug_callback_t kCallbacks = [] {
    snd_pcm_extplug_callback_t callbacks{};
    callbacks.transfer = Transfer;
    callbacks.close = Close;
    return callbacks;
}();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(lumeko_skip) {
    snd_config_t* slave = nullptr;
    long at = 0;
    long frames = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
            std::strcmp(id, "hint") == 0)
            continue;
        if (std::strcmp(id, "slave") == 0) {
            slave = entry;
            continue;
        }
        if ((std::strcmp(id, "at") == 0 && snd_config_get_integer(entry, &at) == 0) ||
            (std::strcmp(id, "frames") == 0 && snd_config_get_integer(entry, &frames) == 0))
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (slave == nullptr || at < 0 || frames < 0) {
        SNDERR("lumeko_skip needs a slave, at >= 0 and frames >= 0");
        return -EINVAL;
    }
    auto* skip = new Skip;
    skip->at = at;
    skip->frames = frames;
    skip->ext.version = SND_PCM_EXTPLUG_VERSION;
    skip->ext.name = "lumeko_skip";
    skip->ext.callback = &kCallbacks;
    skip->ext.private_data = skip;
    int err = snd_pcm_extplug_create(&skip->ext, name, root, slave, stream, mode);
    if (err < 0) {
        delete skip;
        return err;
    }
    const unsigned int s16[] = {SND_PCM_FORMAT_S16_LE};
    snd_pcm_extplug_set_param_list(&skip->ext, SND_PCM_EXTPLUG_HW_FORMAT, 1, s16);
    snd_pcm_extplug_set_slave_param_list(&skip->ext, SND_PCM_EXTPLUG_HW_FORMAT, 1, s16);
    *pcmp = skip->ext.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(lumeko_skip);
}
