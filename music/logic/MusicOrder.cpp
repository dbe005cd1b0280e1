/*
 * Keeps the one playlist state in MusicSet and walks it: SetMusicList and ClearMusicList set the
 * position back to -1 and end the failure run, SelectNextMusic moves CurrentIndex and copies that
 * item to CurrentFile, and ChooseMusicFile chooses between a file given alone and the list.
 */
#include "MusicOrder.h"

#include "OutputFailures.h"

#include "util/Random.h"
#include "util/TextUtils.h"

TMyMusicSet MusicSet;
bool MusicMediaPlayerMp3 = false;

namespace {

// The text from the last "." of the file's name on; empty without one.
std::string Extension(const std::string &file)
{
    const size_t dot = file.rfind('.');
    // A dot with a slash after it belongs to a folder, so "dir.v2/track" has no extension.
    if (dot == std::string::npos || file.find_first_of("/\\", dot) != std::string::npos)
        return {};
    return file.substr(dot);
}

} // namespace

void SetMusicList(const util::TStringList &List, bool RandomOrder, bool Loop)
{
    if (!MusicSet.MusicList)
        MusicSet.MusicList = std::make_unique<util::TStringList>();
    *MusicSet.MusicList = List;
    MusicSet.RandomOrder = RandomOrder;
    MusicSet.LoopList = Loop;
    util::SeedProcessRandom();
    MusicSet.CurrentFile.clear();
    MusicSet.CurrentIndex = -1;
    MusicSet.PlayCount = -1;
    MusicOutputFailures.Reset();
}

void ClearMusicList()
{
    if (MusicSet.MusicList)
        MusicSet.MusicList->clear();
    MusicSet.CurrentFile.clear();
    MusicSet.CurrentIndex = -1;
    MusicSet.PlayCount = -1;
    MusicOutputFailures.Reset();
}

void SelectNextMusic()
{
    MusicSet.CurrentFile.clear();
    if (!MusicSet.MusicList || MusicSet.MusicList->empty())
        return;
    const auto count = static_cast<int32_t>(MusicSet.MusicList->size());
    if (MusicSet.RandomOrder) {
        // PlayCount starts at -1, so without looping a list of 3 gets draws at counts 0, 1 and 2;
        // the fourth call reaches 3 and ends the list.
        ++MusicSet.PlayCount;
        if (MusicSet.LoopList || MusicSet.PlayCount < count)
            MusicSet.CurrentIndex = util::RandomIndex(count);
        else
            MusicSet.CurrentIndex = -1;
    } else if (MusicSet.CurrentIndex == -1) {
        MusicSet.CurrentIndex = 0;
    } else if (++MusicSet.CurrentIndex >= count) {
        MusicSet.CurrentIndex = MusicSet.LoopList ? 0 : -1;
    }
    if (MusicSet.CurrentIndex == -1) {
        // Set back to -1 so that the call after the end starts a new pass.
        MusicSet.PlayCount = -1;
        return;
    }
    // An index left from another list may point past this one.
    if (MusicSet.CurrentIndex < 0 || MusicSet.CurrentIndex >= count) {
        MusicSet.CurrentIndex = -1;
        return;
    }
    MusicSet.CurrentFile = (*MusicSet.MusicList)[static_cast<size_t>(MusicSet.CurrentIndex)];
}

const std::string &ChooseMusicFile(const std::string &FileName)
{
    if (!FileName.empty()) {
        MusicSet.CurrentFile = FileName;
        // With the list emptied, the next SelectNextMusic returns no file, so nothing follows the
        // given one.
        if (MusicSet.MusicList)
            MusicSet.MusicList->clear();
    } else {
        SelectNextMusic();
    }
    return MusicSet.CurrentFile;
}

bool PlaysThroughMpegPlayer(const std::string &file)
{
    return util::AsciiUpper(Extension(file)) == ".MP3" && !MusicMediaPlayerMp3;
}

bool MusicListNeedsMediaPlayer()
{
    if (!MusicSet.MusicList)
        return false;
    // With MusicMediaPlayerMp3 on, every item goes to the media player, so any item makes this
    // true; an empty list gives false.
    for (const std::string &file : *MusicSet.MusicList)
        if (!PlaysThroughMpegPlayer(file))
            return true;
    return false;
}
