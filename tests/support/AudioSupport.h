// Test audio: tones made with sox and lame, what the sound server played
// recorded from the null sink's monitor, and the pitch of a recording.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testaudio {

using testsupport::Quote;
using testsupport::Run;

// Makes a stereo 44.1 kHz sine tone of the given pitch and length at path;
// the extension picks the format (".wav", ".mp3" through lame, ".ogg", ".flac").
std::string MakeTone(const std::string &path, double hertz, double seconds);

// True when a PulseAudio server answers and has the null sink.
bool SoundServerRuns();

struct Pcm {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved
    double seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0; }
};

// Reads a 16-bit PCM WAV file; an empty Pcm when it is no such file.
Pcm ReadWav(const std::string &path);

// A stretch of sound of one pitch.
struct Segment {
    double start = 0;  // seconds into the recording
    double length = 0; // seconds
    double hertz = 0;
};

// Splits the first channel into stretches of sound (silence between them
// ends a stretch, as does a change of pitch) and measures each one's pitch
// by counting zero crossings in 50 ms windows.
std::vector<Segment> Segments(const Pcm &pcm);

// Records the null sink's monitor into a WAV file until Stop.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string &path);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording &) = delete;
    MonitorRecording &operator=(const MonitorRecording &) = delete;

    Pcm Stop();

private:
    std::string m_path;
    pid_t m_pid = -1;
};

} // namespace testaudio
