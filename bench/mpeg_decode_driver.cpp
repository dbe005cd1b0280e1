// Decodes an MP3 file into a WAV file through libmpegdll, the way the
// program drives it: dlopen, init, Open, SetOutputDevice(2), Play, wait for
// the end flag, deinit. The benchmark times it against mpg123 -w.
//
//   mpeg_decode_driver <libmpegdll.so> <in.mp3> <out.wav>
#include "mpegdll.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <thread>

namespace {

template <typename T>
bool Resolve(void *library, const char *name, T &entry)
{
    entry = reinterpret_cast<T>(dlsym(library, name));
    if (!entry)
        std::fprintf(stderr, "mpeg_decode_driver: no %s in the library\n", name);
    return entry != nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <libmpegdll.so> <in.mp3> <out.wav>\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "mpeg_decode_driver: %s\n", dlerror());
        return 1;
    }
    decltype(&::init) init_ = nullptr;
    decltype(&::deinit) deinit_ = nullptr;
    decltype(&::Open) open_ = nullptr;
    decltype(&::SetOutputDevice) set_output_device_ = nullptr;
    decltype(&::Play) play_ = nullptr;
    decltype(&::LastError) last_error_ = nullptr;
    if (!Resolve(library, "init", init_) || !Resolve(library, "deinit", deinit_) ||
        !Resolve(library, "Open", open_) || !Resolve(library, "SetOutputDevice", set_output_device_) ||
        !Resolve(library, "Play", play_) || !Resolve(library, "LastError", last_error_))
        return 1;

    if (!init_()) {
        std::fprintf(stderr, "mpeg_decode_driver: init failed\n");
        return 1;
    }
    open_(argv[2], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    set_output_device_(MPEGDLL_DEVICE_PCM_FILE, argv[3]);
    volatile uint8_t ended = 0;
    if (last_error_() != MPEGDLL_OK || play_(0, 0, &ended) != MPEGDLL_OK) {
        std::fprintf(stderr, "mpeg_decode_driver: error %d\n", last_error_());
        return 1;
    }
    // A sleeping wait: the decoding thread does the work.
    while (!__atomic_load_n(const_cast<uint8_t *>(&ended), __ATOMIC_ACQUIRE))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int error = last_error_();
    deinit_();
    if (error != MPEGDLL_OK) {
        std::fprintf(stderr, "mpeg_decode_driver: ended with error %d\n", error);
        return 1;
    }
    return 0;
}
