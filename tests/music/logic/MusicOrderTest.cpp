/*
 * Tests the playlist choice through the shared MusicSet state: SetMusicList fills it,
 * SelectNextMusic and ChooseMusicFile move it on, and an empty CurrentFile with CurrentIndex -1
 * marks the end. Other cases check which player a file's extension picks and whether a list needs
 * the media player. Every test sets its list first, and those that change the global
 * MusicMediaPlayerMp3 set it back to false, since that state outlives each test.
 */
#include "music/logic/MusicOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The files chosen by repeated picks, until the list ends or limit picks.
std::vector<std::string> Picks(int limit)
{
    // Each pick reads MusicSet.CurrentFile after SelectNextMusic; an empty name ends the walk, so
    // a looping list gives exactly limit picks.
    std::vector<std::string> picks;
    for (int i = 0; i < limit; ++i) {
        SelectNextMusic();
        if (MusicSet.CurrentFile.empty())
            break;
        picks.push_back(MusicSet.CurrentFile);
    }
    return picks;
}

const util::TStringList kThree = {"a.mp3", "b.wav", "c.mp3"};

} // namespace

TEST(MusicOrder, ListOrder)
{
    struct Case {
        const char *what;
        util::TStringList list;
        bool loop;
        std::vector<std::string> picks;
    } cases[] = {
        {"once", kThree, false, {"a.mp3", "b.wav", "c.mp3"}},
        {"looping", kThree, true, {"a.mp3", "b.wav", "c.mp3", "a.mp3", "b.wav", "c.mp3", "a.mp3"}},
        {"one item once", {"x.ogg"}, false, {"x.ogg"}},
        {"one item looping", {"x.ogg"}, true, {"x.ogg", "x.ogg", "x.ogg", "x.ogg", "x.ogg", "x.ogg", "x.ogg"}},
        {"empty", {}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMusicList(c.list, false, c.loop);
        EXPECT_EQ(Picks(7), c.picks);
        // Fewer than seven picks means the list ran out, and only then is the end state checked.
        if (c.picks.size() < 7) {
            EXPECT_TRUE(MusicSet.CurrentFile.empty());
            EXPECT_EQ(MusicSet.CurrentIndex, -1);
        }
    }
}

TEST(MusicOrder, RandomOnceMakesExactlyCountPicks)
{
    const util::TStringList list = {"a", "b", "c", "d", "e"};
    std::set<std::string> seen;
    for (int round = 0; round < 200; ++round) {
        SetMusicList(list, true, false);
        const auto picks = Picks(100);
        ASSERT_EQ(picks.size(), list.size());
        // A random list played once leaves PlayCount at -1 after its round; 200 rounds of five
        // picks make it all but certain that every item shows up.
        EXPECT_EQ(MusicSet.PlayCount, -1);
        seen.insert(picks.begin(), picks.end());
        // Starting over gives another full round.
        SetMusicList(list, true, false);
        EXPECT_EQ(Picks(100).size(), list.size());
    }
    EXPECT_EQ(seen.size(), list.size()); // every item comes up
}

TEST(MusicOrder, RandomLoopingNeverEndsAndIsUniform)
{
    SetMusicList({"a", "b", "c"}, true, true);
    std::map<std::string, int> counts;
    // Three items over 3000 picks expect about 1000 each, allowing 150 either way.
    for (const std::string &pick : Picks(3000))
        ++counts[pick];
    ASSERT_EQ(counts.size(), 3u);
    for (const auto &[file, count] : counts)
        EXPECT_NEAR(count, 1000, 150) << file;
}

TEST(MusicOrder, AbsentOrClearedListsChooseNothing)
{
    // With no list at all, ChooseMusicFile gives an empty name.
    MusicSet.MusicList.reset();
    EXPECT_EQ(ChooseMusicFile(""), "");
    SetMusicList(kThree, false, true);
    ClearMusicList();
    EXPECT_TRUE(MusicSet.MusicList->empty());
    // Clearing empties the list but keeps LoopList as it was set.
    EXPECT_FALSE(MusicSet.LoopList == false); // the flags stay
    EXPECT_EQ(ChooseMusicFile(""), "");
    EXPECT_EQ(MusicSet.CurrentIndex, -1);
}

TEST(MusicOrder, AGivenFileEndsTheList)
{
    SetMusicList(kThree, false, true);
    EXPECT_EQ(ChooseMusicFile(""), "a.mp3");
    // A given file is returned as it stands and empties the list, so nothing is chosen after it.
    EXPECT_EQ(ChooseMusicFile("/music/one.wav"), "/music/one.wav");
    EXPECT_TRUE(MusicSet.MusicList->empty());
    EXPECT_EQ(ChooseMusicFile(""), ""); // nothing follows it
}

TEST(MusicOrder, ExtensionDecidesThePlayer)
{
    struct Case {
        const char *file;
        bool mpeg;
    } cases[] = {
        {"song.mp3", true},
        {"SONG.Mp3", true},
        {"/home/ann/Music/song.MP3", true},
        {"a.mp3.wav", false},
        {"a.mp2", false},
        {"noextension", false},
        {"/music.mp3/track", false},
        {"C:\\music.mp3\\track", false},
        {"/music.d/track", false},
        {".mp3", true},
    };
    for (bool mediaPlayerMp3 : {false, true}) {
        MusicMediaPlayerMp3 = mediaPlayerMp3;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.file);
            // Only a .mp3 ending on the last path part, in any case, picks the decoder, and never
            // while MusicMediaPlayerMp3 is set: a.mp3.wav and /music.mp3/track do not, .mp3 alone
            // does.
            EXPECT_EQ(PlaysThroughMpegPlayer(c.file), c.mpeg && !mediaPlayerMp3);
        }
    }
    MusicMediaPlayerMp3 = false;
}

TEST(MusicOrder, ListNeedsTheMediaPlayerForAnyFileNotForTheDecoder)
{
    struct Case {
        const char *what;
        util::TStringList list;
        bool mediaPlayerMp3;
        bool needed;
    } cases[] = {
        {"MP3 files only", {"a.mp3", "B.MP3"}, false, false},
        {"a WAV among them", {"a.mp3", "b.wav", "c.mp3"}, false, true},
        {"a WAV alone", {"b.wav"}, false, true},
        {"MP3 files to the media player", {"a.mp3"}, true, true},
        {"an empty list", {}, false, false},
    };
    for (const Case &c : cases) {
        MusicMediaPlayerMp3 = c.mediaPlayerMp3;
        SetMusicList(c.list, false, false);
        EXPECT_EQ(MusicListNeedsMediaPlayer(), c.needed) << c.what;
    }
    MusicMediaPlayerMp3 = false;
    ClearMusicList();
    EXPECT_FALSE(MusicListNeedsMediaPlayer());
}
