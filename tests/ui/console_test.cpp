// The console: its row limit, formatting, threads and alerts.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::StaticPluginHost;
using ::testing::ElementsAre;

// Each test starts with the main window open, and so with two rows: the empty one and the
// greeting.
class Console : public StaticPluginHost {
  protected:
    void SetUp() override
    {
        StaticPluginHost::SetUp();
        openMainWindow();
    }
};

TEST_F(Console, KeepsTheEmptyFirstRowAndTwoHundredMessages)
{
    // The greeting is the first message; 199 more fill the console.
    for (int i = 1; i <= 199; ++i)
        ConsolePrint(("line " + std::to_string(i)).c_str());
    auto rows = console();
    // The empty row, the greeting and 199 lines. The limit of 200 counts messages only, so the
    // console is now exactly full.
    ASSERT_EQ(rows.size(), 201u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "Please choose your aircraft now");
    EXPECT_EQ(rows[200], "line 199");

    // Each further line drops the oldest message, never the empty row.
    ConsolePrint("line 200");
    ConsolePrint("line 201");
    rows = console();
    ASSERT_EQ(rows.size(), 201u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "line 2");
    EXPECT_EQ(rows[200], "line 201");
    // Rows count from 0, so 200 is the last of the 201.
    EXPECT_EQ(host().window('cvMN')->find('hist')->shownRow, 200);
}

TEST_F(Console, FormatsOnlyWithAnArgumentAndCutsAt259)
{
    // Without an argument the text is not used as a format, so its percent signs come out as they
    // are.
    ConsolePrint("100% sure %s %d");
    ConsolePrint("MESH : Pilot %s joined the session", "ABC123");
    const std::string longCallsign(300, 'x');
    ConsolePrint("MESH : Pilot %s joined the session", longCallsign.c_str());
    const auto rows = console();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], "100% sure %s %d");
    EXPECT_EQ(rows[3], "MESH : Pilot ABC123 joined the session");
    // "MESH : Pilot " takes 13 of the 259 characters. The other 246 go to the callsign, and the
    // words after it are lost.
    EXPECT_EQ(rows[4], "MESH : Pilot " + std::string(259 - 13, 'x'));
    // Unformatted lines are not cut.
    ConsolePrint(longCallsign.c_str());
    EXPECT_EQ(console().back(), longCallsign);
}

TEST_F(Console, LinesPrintedFromSeveralThreadsStayWholeAndInOrder)
{
    // 4 threads with 45 lines each make 180 messages, 181 with the greeting. Keep the product
    // below 200, or old rows are dropped and the counts below fail.
    constexpr int kThreads = 4, kLines = 45;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                ConsolePrint(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();

    const auto rows = console();
    ASSERT_EQ(rows.size(), 2u + kThreads * kLines);
    // The number each thread's next line must have. Threads may mix freely; only the order within
    // one thread is fixed.
    std::vector<int> next(kThreads, 0);
    for (size_t r = 2; r < rows.size(); ++r) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(rows[r].c_str(), "thread %d line %d", &t, &i), 2)
            << "row " << r << ": " << rows[r];
        // Checked before t is used as an index.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    EXPECT_THAT(next, ElementsAre(kLines, kLines, kLines, kLines));
}

TEST_F(Console, ResizeScrollsToTheNewestRow)
{
    ConsolePrint("one");
    // Moves the list away from its end, so that the resize has something to scroll.
    run("select cvMN hist 0");
    host().sendEvent('cvMN', 'size', 'size', 0);
    EXPECT_EQ(host().window('cvMN')->find('hist')->shownRow, 2);

    // With only the empty row, that row is selected.
    ResetConsole();
    host().sendEvent('cvMN', 'size', 'size', 0);
    EXPECT_EQ(host().window('cvMN')->find('hist')->shownRow, 0);
}

TEST_F(Console, AttentionLoadsItsSoundOnceAndPlaysItAfterwards)
{
    PlayAttention();
    PlayAttention();
    PlayAttention();
    const auto sounds = host().soundsPlayed();
    // Three calls give two plays, because the first call only loads the sound.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "ATTN.WAV"), 2);
}

TEST_F(Console, PersonalAlertRaisesTheWindowOnlyWhenAutoPopupIsOn)
{
    // No setting has been written yet, which counts as off.
    PlayMyAttention();
    EXPECT_EQ(host().window('cvMN')->raiseCount, 0);

    // The setting is read afresh at every alert; any value but 0 is on.
    corvane_test::writeFile(host().settingsPath(), "[Corvane]\nAutoPopup=2\n");
    PlayMyAttention();
    EXPECT_EQ(host().window('cvMN')->raiseCount, 1);

    corvane_test::writeFile(host().settingsPath(), "[Corvane]\nAutoPopup=0\n");
    PlayMyAttention();
    EXPECT_EQ(host().window('cvMN')->raiseCount, 1);
    const auto sounds = host().soundsPlayed();
    // The first of the three alerts only loads the sound. The last one plays it although the
    // window is not raised.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "MYATTN.WAV"), 2);
}

} // namespace
