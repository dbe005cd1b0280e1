/*
 * Wraps a dynamically loaded MPEG decoder library in TMPEGPlayer. LoadDLL searches a list of
 * folders for the library, looks up its entries into an Entries object and calls its init; after
 * that, Open, Play, Pause, Restart, Stop and Close forward to those entries and turn the library's
 * last error code into TMPEGError exceptions. Play hands the library the address of FEndReached. A
 * Qt timer made in LoadDLL polls that flag through TimerTick, reports positions and calls
 * OnPlayEnd. Until LoadDLL succeeds, every library-backed call throws the not-loaded error. With
 * FromStream set, the static Stream callbacks route the library's reads to the On*Stream handlers.
 */
#include "MPEGPlay.h"

#include "mpegdll/mpegdll.h"
#include "music/logic/EndPolling.h"
#include "util/ErrorReport.h"
#include "util/PathUtils.h"

#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

// The library's error texts, by its error code.
const char *const kErrorTexts[] = {
    "MPEG library not loaded",
    "Internal decoder error",
    "Incorrect mode",
    "Input stream error",
    "Input stream is non-seekable",
    "Output device failure",
};
// These index kErrorTexts: 0 is its first text, 2 the third, 3 the fourth and 5 the last. 254 lies
// outside the table and is only thrown with its own message.
constexpr uint8_t kCodeNotLoaded = 0;
constexpr uint8_t kCodeIncorrectMode = 2;
constexpr uint8_t kCodeInputStream = 3;
constexpr uint8_t kCodeOutputDevice = 5;
constexpr uint8_t kCodeNoStream = 254;

// Pairs each priority with the library's value; PlayerPriority and SetPlayerPriority search it
// linearly, one in each direction.
struct PriorityLevel {
    TPlayPriority priority;
    int32_t value;
};
constexpr PriorityLevel kPriorityLevels[] = {
    {TPlayPriority::Idle, MPEGDLL_PRIORITY_IDLE},
    {TPlayPriority::Lowest, MPEGDLL_PRIORITY_LOWEST},
    {TPlayPriority::BelowNormal, MPEGDLL_PRIORITY_BELOW_NORMAL},
    {TPlayPriority::Normal, MPEGDLL_PRIORITY_NORMAL},
    {TPlayPriority::AboveNormal, MPEGDLL_PRIORITY_ABOVE_NORMAL},
    {TPlayPriority::Highest, MPEGDLL_PRIORITY_HIGHEST},
    {TPlayPriority::TimeCritical, MPEGDLL_PRIORITY_TIME_CRITICAL},
};

// The system's multiarch name (x86_64-linux-gnu), set by the build: an
// installed tree keeps the library in ../lib/<multiarch>/websaver or
// ../lib/websaver from the program, whatever its prefix and wherever it was
// moved since; a copy of the program in a saver folder finds it where the
// Debian package puts it.
#ifndef WEBSAVER_MULTIARCH
#define WEBSAVER_MULTIARCH ""
#endif

// Keeps the trailing slash: "/opt/ws/bin/prog" gives "/opt/ws/bin/". A path without a slash gives
// an empty string.
std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A slash is added before comparing, so "a/b" and "a/b/" count as one folder; an empty folder gets
// no slash.
void AddFolder(std::vector<std::string> &folders, std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

// Only valid for codes below the table's size: callers pass the named constants or a code
// RaiseCode has range-checked.
TMPEGError TableError(uint8_t code)
{
    return TMPEGError(kErrorTexts[code], code);
}

} // namespace

// ErrorCode keeps the number so callers can tell failures apart, as PlayMp3File does with
// MPEGDLL_ERROR_OUTPUT.
TMPEGError::TMPEGError(const std::string &message, uint8_t code)
    : std::runtime_error(message)
    , ErrorCode(code)
{
}

// The nineteen entries, in the order they are looked up.
struct TMPEGPlayer::Entries {
    // Each field takes the exact type of the library's declared function, so each dlsym result is
    // cast to the matching signature.
    decltype(&::init) init;
    decltype(&::deinit) deinit;
    decltype(&::Open) Open;
    decltype(&::Pause) Pause;
    decltype(&::Restart) Restart;
    decltype(&::Stop) Stop;
    decltype(&::SetPriority) SetPriority;
    decltype(&::SetOutputDevice) SetOutputDevice;
    decltype(&::Play) Play;
    decltype(&::Close) Close;
    decltype(&::GetFrequency) GetFrequency;
    decltype(&::GetBitrate) GetBitrate;
    decltype(&::GetLayer) GetLayer;
    decltype(&::GetPlayerMode) GetPlayerMode;
    decltype(&::GetCurrentPos) GetCurrentPos;
    decltype(&::GetLength) GetLength;
    decltype(&::ResetPlayerMode) ResetPlayerMode;
    decltype(&::Seek) Seek;
    decltype(&::LastError) LastError;

    // Looks every entry up; false when one is missing.
    bool Resolve(void *handle)
    {
        // Every name is looked up even after a miss; complete only records whether any lookup
        // failed.
        bool complete = true;
        auto find = [&](auto &entry, const char *name) {
            // remove_reference_t turns the lambda's reference parameter type into the plain
            // function pointer type for the cast.
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
            complete = complete && entry != nullptr;
        };
        find(init, "init");
        find(deinit, "deinit");
        find(Open, "Open");
        find(Pause, "Pause");
        find(Restart, "Restart");
        find(Stop, "Stop");
        find(SetPriority, "SetPriority");
        find(SetOutputDevice, "SetOutputDevice");
        find(Play, "Play");
        find(Close, "Close");
        find(GetFrequency, "GetFrequency");
        find(GetBitrate, "GetBitrate");
        find(GetLayer, "GetLayer");
        find(GetPlayerMode, "GetPlayerMode");
        find(GetCurrentPos, "GetCurrentPos");
        find(GetLength, "GetLength");
        find(ResetPlayerMode, "ResetPlayerMode");
        find(Seek, "Seek");
        find(LastError, "LastError");
        return complete;
    }
};

TMPEGPlayer::TMPEGPlayer(QObject *owner)
    : QObject(owner)
{
}

TMPEGPlayer::~TMPEGPlayer()
{
    // The library's playing thread writes the end flag inside this object:
    // an open stream is closed before the flag goes away. The library itself
    // stays loaded for the rest of the process.
    if (FDLLHandle && FOpened)
        FEntries->Close();
    // FEntries is null when LoadDLL never succeeded, and deleting null does nothing.
    delete FEntries;
}

// ---- errors ----------------------------------------------------------------

void TMPEGPlayer::RequireLibrary() const
{
    // Code 0. Every call that uses FEntries checks this first, except Stop, which checks its play
    // state before it.
    if (!FDLLHandle)
        throw TableError(kCodeNotLoaded);
}

// Code 5 throws with "Output device failure"; a code outside the table, say 9, throws with "MPEG
// library error 9".
void TMPEGPlayer::RaiseCode(int32_t code)
{
    if (code >= 0 && code < static_cast<int32_t>(std::size(kErrorTexts)))
        throw TableError(static_cast<uint8_t>(code));
    // Codes the table has no text for are reported with their number.
    throw TMPEGError("MPEG library error " + std::to_string(code), static_cast<uint8_t>(code));
}

void TMPEGPlayer::CheckError()
{
    // Reads 0 when nothing is loaded, so this may run before loading without throwing. Only
    // positive codes raise.
    FLastError = FEntries && FEntries->LastError ? FEntries->LastError() : 0;
    if (FLastError > 0)
        RaiseCode(FLastError);
}

// ---- properties ------------------------------------------------------------

TPlayPriority TMPEGPlayer::PlayerPriority() const
{
    // A stored value not in the table reads as Normal.
    for (const PriorityLevel &level : kPriorityLevels)
        if (level.value == FPriorityValue)
            return level.priority;
    return TPlayPriority::Normal;
}

void TMPEGPlayer::SetPlayerPriority(TPlayPriority value)
{
    // A priority not in the table leaves FPriorityValue unchanged. Before loading, only the stored
    // value changes; Play passes it to the library at each fresh start.
    for (const PriorityLevel &level : kPriorityLevels)
        if (level.priority == value)
            FPriorityValue = level.value;
    if (FDLLHandle) {
        FEntries->SetPriority(FPriorityValue);
        CheckError();
    }
}

void TMPEGPlayer::SetTimerFreq(int32_t value)
{
    FTimerFreq = value;
    // 0 turns polling off: UseTimer is cleared, so LoadDLL gives the timer interval 0 and
    // StartPolling never starts it.
    if (value == 0)
        UseTimer = false;
}

void TMPEGPlayer::SetStreamName(const std::string &value)
{
    // Changing the name closes the open stream first, so the next Open reads the new name.
    if (FOpened)
        Close();
    FStreamName = value;
}

TOutputDevice TMPEGPlayer::OutputDevice() const
{
    // Any nonzero device code reads as pcmfile.
    return FDeviceCode != 0 ? TOutputDevice::pcmfile : TOutputDevice::wavemapper;
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice value)
{
    // Without an output file name the default device is chosen whatever is asked, so
    // SetOutFilename must come before SetOutputDevice for pcmfile to take effect.
    if (FOutFilename.empty())
        FDeviceCode = MPEGDLL_DEVICE_DEFAULT;
    else
        FDeviceCode = value == TOutputDevice::pcmfile ? MPEGDLL_DEVICE_PCM_FILE : MPEGDLL_DEVICE_DEFAULT;
}

void TMPEGPlayer::SetOutFilename(const std::string &value)
{
    FOutFilename = value;
}

bool TMPEGPlayer::EndReached() const
{
    // Atomic, since the library's thread writes this byte while the timer reads it.
    return __atomic_load_n(&FEndReached, __ATOMIC_ACQUIRE) != 0;
}

void TMPEGPlayer::SetEndReached(bool value)
{
    __atomic_store_n(&FEndReached, static_cast<uint8_t>(value ? 1 : 0), __ATOMIC_RELEASE);
}

bool TMPEGPlayer::TimerActive() const
{
    // False before LoadDLL has made the timer.
    return FTimer && FTimer->isActive();
}

// ---- operations --------------------------------------------------------------

std::vector<std::string> TMPEGPlayer::LibraryFolders()
{
    std::error_code error;
    // canonical resolves links to the real executable; on failure error is set and no folder is
    // taken from it.
    const std::string real = std::filesystem::canonical("/proc/self/exe", error).string();
    const std::string realFolder = error ? std::string() : FolderOf(real);
    std::vector<std::string> folders;
    AddFolder(folders, realFolder);
    AddFolder(folders, FolderOf(util::ProgramFilePath()));
    if (!realFolder.empty()) {
        // Tests the macro's first character, so these folders are added only when the build gave a
        // name. For a program at /opt/ws/bin/prog the order is /opt/ws/bin/, its
        // ../lib/<multiarch>/websaver/, its ../lib/websaver/, the loader's search, then
        // /usr/lib/<multiarch>/websaver/.
        if (*WEBSAVER_MULTIARCH)
            AddFolder(folders, realFolder + "../lib/" WEBSAVER_MULTIARCH "/websaver");
        AddFolder(folders, realFolder + "../lib/websaver");
    }
    // Pushed directly rather than through AddFolder, so the loader's own search is always in the
    // list.
    folders.push_back(std::string());
    if (*WEBSAVER_MULTIARCH)
        AddFolder(folders, "/usr/lib/" WEBSAVER_MULTIARCH "/websaver");
    return folders;
}

void TMPEGPlayer::LoadDLL()
{
    // A set PathToDLL is the only folder tried and is given a trailing slash; an empty one means
    // the LibraryFolders list.
    std::vector<std::string> folders{PathToDLL};
    if (PathToDLL.empty())
        folders = LibraryFolders();
    else if (folders.front().back() != '/')
        folders.front() += '/';

    void *handle = nullptr;
    for (const std::string &folder : folders) {
        const std::string path = folder + kLibraryName;
        // A folder that lacks the file is passed over; the loader's own
        // search (the empty folder) is always asked.
        if (!folder.empty() && access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW binds all of the library's symbols at once, so a missing dependency fails here.
        // RTLD_LOCAL keeps names such as Open and Play out of the global namespace. The first
        // folder that loads wins.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
    }
    if (!handle)
        throw TMPEGError("Can't load MPEG library", kCodeNotLoaded);

    // The entries are resolved and initialised in a fresh object. Only when init succeeds do they
    // replace FEntries and FDLLHandle; each failure closes the handle and throws.
    auto *entries = new Entries();
    if (!entries->Resolve(handle)) {
        delete entries;
        dlclose(handle);
        FDLLHandle = nullptr;
        throw TableError(kCodeNotLoaded);
    }
    if (!entries->init()) {
        FLastError = entries->LastError();
        delete entries;
        dlclose(handle);
        FDLLHandle = nullptr;
        // RaiseCode always throws. If LastError gives 0, the throw carries "MPEG library not
        // loaded".
        RaiseCode(FLastError);
    }
    delete FEntries;
    FEntries = entries;
    FDLLHandle = handle;

    // A repeated LoadDLL replaces the timer. The timer has this player as its parent, so it goes
    // with the player.
    delete FTimer;
    FTimer = new QTimer(this);
    // An interval of 0 never fires here: such a timer is never started.
    FRegularInterval = UseTimer ? FTimerFreq : 0;
    FTimer->setInterval(FRegularInterval);
    // With this as the context object, the connection ends when the player is destroyed.
    connect(FTimer, &QTimer::timeout, this, [this] {
        // An error here must end neither the program nor the music's timer.
        util::RunGuarded("MPEG player", [this] { TimerTick(FTimer); });
    });
    FStreamLength = 0;
}

void TMPEGPlayer::Open()
{
    RequireLibrary();
    if (FOpened)
        Close();
    // FOpened stays false until the library reports no error, so a throw below leaves the player
    // closed.
    FOpened = false;

    if (FromStream) {
        // The library reads through the static Stream callbacks, and this is the user pointer they
        // cast back.
        FEntries->Open(nullptr, 1, &StreamOpen, &StreamClose, &StreamRestart, &StreamRead, &StreamSeek,
                        &StreamSize, this);
        FLastError = FEntries->LastError();
    } else {
        if (FStreamName.empty())
            throw TMPEGError("Can't play non-specified stream", kCodeNoStream);
        // A name that does not fit the library's buffer is refused, never cut.
        if (FStreamName.size() >= kStreamNameBytes)
            throw TableError(kCodeInputStream);
        FEntries->Open(FStreamName.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        FLastError = FEntries->LastError();
    }
    if (FLastError > 0)
        RaiseCode(FLastError);

    FOpened = true;
    // 1 marks an opened stream not yet played. Play raises it to 2, and from then on Play restarts
    // rather than starting at StartPos.
    FPlayedXTimes = 1;
    // Read once per open; TimerTick clips positions against it.
    FStreamLength = GetLength();
    if (AutoPlay)
        Play();
}

void TMPEGPlayer::Play()
{
    // A paused stream resumes, a playing one is left alone, a closed one is opened first and a
    // played one restarts. Only a fresh stream gets its priority, device and Play call.
    RequireLibrary();
    if (FPaused) {
        Pause(false);
        return;
    }
    if (FPlaying)
        return;
    if (!FOpened) {
        Open();
        if (!FOpened)
            return;
        if (FPlaying) // AutoPlay started it
            return;
    }
    if (FPlayedXTimes > 1) {
        Restart();
        return;
    }

    FEntries->SetPriority(FPriorityValue);
    CheckError();

    // The name and its terminating null must fit the library's buffer, so kOutFilenameBytes - 1
    // characters is the longest accepted.
    if (FOutFilename.size() >= kOutFilenameBytes)
        throw TableError(kCodeOutputDevice);
    FEntries->SetOutputDevice(FDeviceCode, FOutFilename.c_str());
    CheckError();

    // Cleared before the library gets its address, so an end left from the last play is not read
    // as this one's.
    SetEndReached(false);
    const int32_t result = FEntries->Play(StartPos, EndPos, &FEndReached);
    FLastError = FEntries->LastError();
    if (FLastError > 0)
        RaiseCode(FLastError);
    // A nonzero result with no error code is reported as code 0.
    if (result != 0)
        throw TableError(kCodeNotLoaded);

    FPlaying = true;
    ++FPlayedXTimes;
    // Runs after FPlaying is set, since TimerTick stops the timer while FPlaying is false.
    StartPolling();
}

void TMPEGPlayer::StartPolling()
{
    if (UseTimer && FTimer && FRegularInterval != 0) {
        FTimer->start(FRegularInterval);
        // One tick at once reports the start position without waiting a whole interval.
        TimerTick(this);
    }
}

void TMPEGPlayer::Restart()
{
    RequireLibrary();
    // Restart needs an open stream, else code 2.
    if (!FOpened)
        throw TableError(kCodeIncorrectMode);
    SetEndReached(false);
    FEntries->Restart();
    CheckError();
    FPlaying = true;
    ++FPlayedXTimes;
    StartPolling();
}

void TMPEGPlayer::Pause(bool Value)
{
    RequireLibrary();
    // Pausing a stream that is not playing or has ended throws code 2; resuming one only clears
    // FPaused.
    if (!(FPlaying && !EndReached())) {
        FPaused = false;
        if (Value)
            throw TableError(kCodeIncorrectMode);
        return;
    }
    // Passes 0 when pausing and 1 when resuming.
    FEntries->Pause(Value ? 0 : 1);
    CheckError();
    FPaused = Value;
}

void TMPEGPlayer::Stop()
{
    // Checked before the library, so Stop on a stopped or finished stream throws code 2 even when
    // nothing is loaded.
    if (!(FPlaying && !EndReached()))
        throw TableError(kCodeIncorrectMode);
    RequireLibrary();
    FEntries->Stop();
    CheckError();
    FPlaying = false;
    FPaused = false;
}

void TMPEGPlayer::Close()
{
    RequireLibrary();
    // The flags clear before the library call, so the player counts as closed even when CheckError
    // throws.
    FOpened = false;
    FPaused = false;
    FPlaying = false;
    FPlayedXTimes = 0;
    FEntries->Close();
    CheckError();
}

int32_t TMPEGPlayer::GetPlayerMode()
{
    RequireLibrary();
    const int32_t mode = FEntries->GetPlayerMode();
    CheckError();
    return mode;
}

int32_t TMPEGPlayer::GetCurrentPos()
{
    RequireLibrary();
    const int32_t position = FEntries->GetCurrentPos();
    CheckError();
    return position;
}

int32_t TMPEGPlayer::GetLength()
{
    RequireLibrary();
    const int32_t length = FEntries->GetLength();
    CheckError();
    return length;
}

void TMPEGPlayer::TimerTick(QObject *)
{
    if (!FOpened || !FPlaying) {
        if (FTimer)
            FTimer->stop();
        return;
    }
    int32_t position = GetCurrentPos();
    // A position past the stored length reads as 0: 5200 against a length of 5000 reports 0.
    if (position > FStreamLength)
        position = 0;
    if (OnPosUpdate)
        OnPosUpdate(position, FStreamLength);
    if (EndReached()) {
        FTimer->stop();
        FPlaying = false;
        // The flag is cleared only when a handler exists, so the handler may start the next file.
        // Without one, EndReached keeps reading true.
        if (OnPlayEnd) {
            SetEndReached(false);
            OnPlayEnd(this);
        }
        return;
    }
    // Near the end the next poll comes when the end is due, so that the end
    // is seen when it comes, not up to a whole interval later; a paused
    // stream keeps the regular interval.
    const int32_t next = FPaused ? FRegularInterval : NextPollInterval(position, FStreamLength, FRegularInterval);
    // Restarting only on a change keeps the timer from being reset at every tick.
    if (FTimer && FTimer->isActive() && FTimer->interval() != next)
        FTimer->start(next);
}

// ---- stream callbacks --------------------------------------------------------
// The library calls these from its own thread; an exception must not cross
// back into it, so a failing handler reads as a failed call.

namespace {

template <typename Handler>
void CallGuarded(Handler &&handler)
{
    // Swallows every exception. The caller's out value keeps what it held before, which is its
    // failure default.
    try {
        handler();
    } catch (...) {
    }
}

} // namespace

void TMPEGPlayer::StreamOpen(void *user, uint8_t *nonseekable, void **context)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    *context = nullptr;
    if (!player->OnOpenStream)
        return;
    // The byte goes through a bool so the handler can change it; it is written back even when the
    // handler throws.
    bool flag = *nonseekable != 0;
    CallGuarded([&] { player->OnOpenStream(flag, *context); });
    *nonseekable = flag ? 1 : 0;
}

void TMPEGPlayer::StreamClose(void *user, void *context)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    if (player->OnCloseStream)
        CallGuarded([&] { player->OnCloseStream(context); });
}

void TMPEGPlayer::StreamRestart(void *user, void *context, uint8_t *result)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    bool res = false;
    if (player->OnRestartStream)
        CallGuarded([&] { player->OnRestartStream(context, res); });
    *result = res ? 1 : 0;
}

void TMPEGPlayer::StreamRead(void *user, void *context, void *buffer, int32_t bytesToRead, int32_t *bytesRead,
                             uint8_t *result)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    bool res = false;
    if (player->OnReadStream) {
        // The count starts from the library's value and is written back only on success, so a
        // failed read leaves *bytesRead as it was.
        int32_t count = *bytesRead;
        CallGuarded([&] { player->OnReadStream(context, buffer, bytesToRead, count, res); });
        if (res)
            *bytesRead = count;
    }
    *result = res ? 1 : 0;
}

void TMPEGPlayer::StreamSeek(void *user, void *context, int32_t numbytes, int32_t moveMethod, int32_t *result)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    // -1 is the result when there is no handler or the handler throws.
    int32_t res = -1;
    if (player->OnSeekStream)
        CallGuarded([&] { player->OnSeekStream(context, numbytes, moveMethod, res); });
    *result = res;
}

void TMPEGPlayer::StreamSize(void *user, void *context, int32_t *result)
{
    auto *player = static_cast<TMPEGPlayer *>(user);
    // As for seeking: -1 when no size can be had.
    int32_t res = -1;
    if (player->OnGetStreamSize)
        CallGuarded([&] { player->OnGetStreamSize(context, res); });
    *result = res;
}
