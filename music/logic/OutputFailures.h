// What the playlist does when a file's sound output cannot be opened (the
// decoder library finds no audio device, or none that takes the file's
// format). The file is passed over and the next one plays: the fault may
// be this file's alone, and the next file may go to the other player. One
// message says so, at the first such failure of the process. Once as many
// files in a row have failed as the list holds (in list order every file
// once; in random order as many draws), the music ends quietly instead of
// trying them over and over.
#pragma once

#include <cstddef>

class TOutputFailures {
public:
    struct TStep {
        bool Report = false;   // write the one message now
        bool PlayNext = false; // go on with the next file; else the music ends
    };

    // A file's output failed; Listed is the number of items in the playlist
    // (0 for a file given alone, which nothing follows).
    TStep Failed(size_t Listed);
    // A file started to play: the run of failures is over.
    void Played();
    // A new list, or the music stopped: no run of failures goes on.
    void Reset();

    size_t InARow() const { return m_inARow; }

private:
    size_t m_inARow = 0;
    bool m_reported = false;
};

// The playlist's: a new list (SetMusicList, ClearMusicList) and a stop of
// the music reset it.
extern TOutputFailures MusicOutputFailures;
