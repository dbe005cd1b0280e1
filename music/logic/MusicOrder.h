// The playlist's state and its choice of the next file: list order or
// random, once through or looping. Plain C++, no players.
#pragma once

#include "util/PathUtils.h"

#include <cstdint>
#include <memory>
#include <string>

struct TMyMusicSet {
    std::unique_ptr<util::TStringList> MusicList; // the playlist's own copy; absent until the first SetMusicList
    bool RandomOrder = false;
    bool LoopList = false;
    std::string CurrentFile; // the file chosen last; empty for none
    int32_t CurrentIndex = 0; // -1 for none: the next list-order pick is item 0
    int32_t PlayCount = 0;    // random picks made since the reset, minus one
};

extern TMyMusicSet MusicSet;

// The playlist's copy of the MediaPlayerMp3 setting, handed down by whoever
// starts the music (the playlist reads no settings): MP3 files go to the
// media player instead of the decoder.
extern bool MusicMediaPlayerMp3;

// Copies List into the playlist and starts it over; plays nothing.
void SetMusicList(const util::TStringList &List, bool RandomOrder, bool Loop);

// Empties the playlist; the order flags stay.
void ClearMusicList();

// Chooses the next item into CurrentFile; empty when the list has ended.
void SelectNextMusic();

// The file PlayNextMusic plays: FileName when given (and then nothing
// follows it), else the next item of the list.
const std::string &ChooseMusicFile(const std::string &FileName);

// True when file goes to the MPEG decoder: its extension is ".mp3" in any
// case, and the MediaPlayerMp3 copy is off.
bool PlaysThroughMpegPlayer(const std::string &file);

// True when some item of the playlist goes to the media player.
bool MusicListNeedsMediaPlayer();
