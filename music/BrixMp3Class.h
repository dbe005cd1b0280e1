// The background music: the playlist's own copy of the Music list and its
// two players, created on first use (the media player with the music's
// start when the list holds files for it). MP3 files go to the MPEG
// decoder, every other file (and MP3 files when MediaPlayerMp3 is on) to
// the media player. When a file ends, its player starts the next one.
#pragma once

#include "music/logic/MusicOrder.h"

#include <string>

class TMPEGPlayer;
class TMediaPlayer;

// Created on first use, freed when the application ends.
extern TMPEGPlayer *Mp3Player;
extern TMediaPlayer *MediaPlayer;

// Plays FileName, or with an empty name the next item of the list. Nothing
// plays when the list has ended or the file does not exist. A file whose
// sound output cannot be opened is passed over, the next one starting from
// the event loop (music/logic/OutputFailures.h); any other file that fails
// to start ends the music there. Never raises.
void PlayNextMusic(const std::string &FileName);

// Stops whichever player plays and forgets the current file. Never raises.
void StopMusic();

// Frees both players; runs when the application object goes away.
void ReleaseMusicPlayers();
