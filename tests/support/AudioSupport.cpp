/*
 * Test audio helpers that run sox, lame, pactl and parec as outside programs through Run or
 * posix_spawnp. MakeTone synthesizes a sine to a temporary WAV file and converts it to the asked
 * format. MonitorRecording records the null sink's monitor into a WAV file until Stop, and Stop
 * then reads that file with ReadWav. Segments splits the samples into stretches of one pitch.
 */
#include "AudioSupport.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testaudio {

std::string MakeTone(const std::string &path, double hertz, double seconds)
{
    // The sine is always made as WAV first, beside the target. It is converted, then deleted
    // whether or not the conversion worked.
    const std::string wav = path + ".source.wav";
    const std::string synth = "sox -q -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth " + std::to_string(seconds)
                              + " sine " + std::to_string(hertz) + " vol 0.5";
    // An empty string tells the caller that no tone was made.
    if (!Run(synth))
        return {};
    std::string convert;
    // Only a ".mp3" ending goes through lame; sox picks every other format from the target's
    // extension.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".mp3")
        convert = "lame --quiet -b 128 " + Quote(wav) + " " + Quote(path);
    else
        convert = "sox -q " + Quote(wav) + " " + Quote(path);
    const bool made = Run(convert);
    std::remove(wav.c_str());
    return made ? path : std::string();
}

bool SoundServerRuns()
{
    return Run("pactl list short sinks 2>/dev/null | grep -q nullsink");
}

Pcm ReadWav(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing file gives no bytes, so the RIFF check returns an empty Pcm.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Pcm pcm;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return pcm;
    // Reads bytes as host-order integers through memcpy, which needs no alignment.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    // Chunks start after the 12-byte RIFF header: a 4-byte id, a 4-byte size, then the body.
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        // In the fmt body, channels are at offset 2, the sample rate at 4 and bits per sample at
        // 14.
        if (id == "fmt " && body + 16 <= bytes.size()) {
            pcm.channels = u16(body + 2);
            pcm.rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data") {
            // A recording stopped early may leave the size unset.
            if (size == 0 || size == 0xFFFFFFFF || body + size > bytes.size())
                size = static_cast<uint32_t>(bytes.size() - body);
            // A data chunk before any fmt chunk leaves bits at 0 and gives an empty Pcm too.
            if (bits != 16)
                return Pcm();
            // Two bytes per sample, so an odd trailing byte is dropped.
            pcm.samples.resize(size / 2);
            std::memcpy(pcm.samples.data(), bytes.data() + body, pcm.samples.size() * 2);
            return pcm;
        }
        // Chunk bodies are padded to an even length: a 7-byte chunk is followed by one pad byte
        // before the next id.
        at = body + size + (size & 1);
    }
    return Pcm();
}

std::vector<Segment> Segments(const Pcm &pcm)
{
    std::vector<Segment> segments;
    if (pcm.rate == 0 || pcm.channels == 0)
        return segments;
    // Windows of 50 ms: at 44100 Hz, 2205 frames. A trailing part shorter than a window is not
    // measured.
    const size_t window = static_cast<size_t>(pcm.rate / 20);
    const size_t frames = pcm.samples.size() / pcm.channels;
    bool inSound = false;
    for (size_t first = 0; first + window <= frames; first += window) {
        double energy = 0;
        int crossings = 0;
        // Only the first channel is read: frame i starts at sample i * channels.
        int16_t previous = pcm.samples[first * pcm.channels];
        for (size_t i = first; i < first + window; ++i) {
            const int16_t sample = pcm.samples[i * pcm.channels];
            energy += double(sample) * sample;
            if ((previous < 0) != (sample < 0))
                ++crossings;
            previous = sample;
        }
        const double rms = std::sqrt(energy / window);
        // A sine crosses zero twice per period. A 440 Hz tone gives about 44 crossings in 0.05 s,
        // and 44 / 2 / 0.05 = 440.
        const double hertz = crossings / 2.0 / (double(window) / pcm.rate);
        const double start = double(first) / pcm.rate;
        // An RMS below 300 counts as silence and ends the current stretch.
        if (rms < 300) {
            inSound = false;
            continue;
        }
        // A new stretch after silence or at a clear change of pitch.
        if (!inSound || std::fabs(hertz - segments.back().hertz) > segments.back().hertz * 0.15) {
            segments.push_back({start, 0, hertz});
        } else {
            Segment &last = segments.back();
            // The stored pitch is weighted by a count worked out from the stretch's length so far,
            // so later windows move it less.
            const double windows = last.length / 0.05 + 1;
            last.hertz = (last.hertz * windows + hertz) / (windows + 1);
        }
        // Each sounding window extends the stretch to the end of that window.
        segments.back().length = start + 0.05 - segments.back().start;
        inSound = true;
    }
    return segments;
}

MonitorRecording::MonitorRecording(const std::string &path)
    : m_path(path)
{
    std::vector<std::string> arguments = {"parec", "-d", "nullsink.monitor", "--file-format=wav",
                                          "--rate=44100", "--channels=2", "--format=s16le", path};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // If parec cannot be started, m_pid stays -1; the wait below and Stop's signalling are then
    // skipped.
    if (posix_spawnp(&m_pid, "parec", nullptr, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    // Nothing may play before the recorder records: the monitor gives
    // samples (silence included) all the time, so the file grows once it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        const auto size = std::filesystem::file_size(path, error);
        // 44 bytes of WAV header plus 44100 * 4 / 5 bytes, which at 4 bytes per frame is 0.2 s of
        // sound.
        if (!error && size > 44 + 44100 * 4 / 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

MonitorRecording::~MonitorRecording()
{
    Stop();
}

Pcm MonitorRecording::Stop()
{
    // After the first Stop, m_pid is -1, so later calls and the destructor only read the file
    // again.
    if (m_pid > 0) {
        // parec ends on SIGINT once it has written the file's header; one
        // stuck with the sound server is killed after ten seconds, and said.
        kill(m_pid, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling with WNOHANG lets the deadline be checked between tries; waitpid also reaps the
        // child.
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the recorder (parec) did not end within 10 s of SIGINT: killed\n");
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }
    // Reads whatever file is there; with no recorder or no file, this is an empty Pcm.
    return ReadWav(m_path);
}

} // namespace testaudio
