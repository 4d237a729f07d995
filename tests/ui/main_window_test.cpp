// The main window's options, menus and commands, through the stand-in host.
#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/host.h"
#include "support/plugin_fixture.h"
#include "traffic/aircraft_choice.h"
#include "ui/main_window.h"

namespace {

using corvane_test::PluginHost;
using corvane_test::StaticPluginHost;

// Opens the main window before each test. These tests see the plug-in from outside, through its
// windows, its console lines and the settings file.
class MainWindow : public PluginHost {
  protected:
    void SetUp() override
    {
        PluginHost::SetUp();
        openMainWindow();
    }
};

TEST_F(MainWindow, ShowsTheDefaultsWithNoSettings)
{
    const auto window = host().window('cvMN');
    ASSERT_TRUE(window);
    // Of the three checkboxes only this one is on when there are no settings.
    EXPECT_EQ(window->find('idnt')->check, 1);
    EXPECT_EQ(window->find('iP2P')->check, 0);
    EXPECT_EQ(window->find('lAIr')->check, 0);
    EXPECT_EQ(window->find('modT')->text, "Off");
    const auto& hist = *window->find('hist');
    ASSERT_EQ(hist.columns.size(), 1u);
    EXPECT_EQ(hist.columns[0], (host::ListColumn{1024, "History"}));
}

TEST_F(MainWindow, DistanceMenuSetsPrintsAndStoresTheDistance)
{
    // Two tags do not read like their distance: "mp00" stands for 100 and "mpno" for 0. The same
    // number must reach both the console and the settings.
    const struct {
        const char* item;
        const char* distance;
    } cases[] = {{"mp40", "40"}, {"mp5_", "5"},   {"mp10", "10"},
                 {"mp20", "20"}, {"mp00", "100"}, {"mpno", "0"}};
    for (const auto& c : cases) {
        run(std::string("choose cvMN mp__ ") + c.item);
        EXPECT_EQ(console().back(), std::string("Changed MP distance to: ") + c.distance) << c.item;
        EXPECT_EQ(settingsValue("MPDistance"), c.distance) << c.item;
    }
}

TEST_F(MainWindow, CheckboxesWriteAutoWeatherAndPeerVoiceOnlyOnChange)
{
    // An event that leaves the state as it was writes nothing.
    host().sendEvent('cvMN', 'idnt', 'chek', 0);
    host().sendEvent('cvMN', 'iP2P', 'uchk', 0);
    // An empty value means that the key was never written, not that a default was stored.
    EXPECT_EQ(settingsValue("AutoWeather"), "");
    EXPECT_EQ(settingsValue("EnableNATServer"), "");

    // Now the state really changes, so each event stores the new value, and switching back stores
    // it again.
    run("check cvMN idnt 0");
    EXPECT_EQ(settingsValue("AutoWeather"), "0");
    run("check cvMN idnt 1");
    EXPECT_EQ(settingsValue("AutoWeather"), "1");
    run("check cvMN iP2P 1");
    EXPECT_EQ(settingsValue("EnableNATServer"), "1");

    // Low resolution is written on every event, changed or not.
    host().sendEvent('cvMN', 'lAIr', 'uchk', 0);
    EXPECT_EQ(settingsValue("LowAIRes"), "0");
}

TEST_F(MainWindow, ReopeningReadsTheSettingsAgain)
{
    // Both boxes are set against their defaults, so a window that ignored the settings would fail
    // below.
    run("check cvMN idnt 0");
    run("check cvMN lAIr 1");
    run("choose cvMN cnmn exit");
    openMainWindow();
    const auto window = host().window('cvMN');
    EXPECT_EQ(window->find('idnt')->check, 0);
    EXPECT_EQ(window->find('lAIr')->check, 1);
}

TEST_F(MainWindow, AboutBoxOpensOnceWithItsPicture)
{
    run("choose cvMN hlmn abut");
    auto about = host().window('cvPC');
    ASSERT_TRUE(about);
    EXPECT_EQ(about->find('sPic')->picture, "splash.pbm");
    run("choose cvMN hlmn abut");
    // Counts the host's own record of opened windows. An open window alone would not show that the
    // second choice opened nothing.
    int opened = 0;
    for (const auto& line : host().output())
        opened += line == "window: open cvPC";
    EXPECT_EQ(opened, 1);
}

TEST_F(MainWindow, HostTogglesAlternateStartingWithA)
{
    // The running totals after each choice: A, B, A, B.
    const struct {
        int a, b;
    } after[] = {{1, 0}, {1, 1}, {2, 1}, {2, 2}};
    for (const auto& counts : after) {
        run("choose cvMN hlmn cvhm");
        EXPECT_EQ(host().toggleCount('A'), counts.a);
        EXPECT_EQ(host().toggleCount('B'), counts.b);
    }
}

TEST_F(MainWindow, ExitEmptiesTheConsoleAndClosesEveryPluginWindow)
{
    // Gives the exit something to undo: an extra window to close and a console message to remove.
    run("choose cvMN hlmn abut");
    run("choose cvMN mp__ mp40");
    run("choose cvMN cnmn exit");
    for (Tag window : {'cvMN', 'cvCN', 'cvTC', 'cvFP', 'cvAC', 'cvPC', 'cvPS'})
        EXPECT_FALSE(host().isWindowOpen(window)) << host::tagToText(window);

    // The console was emptied before the window went: one empty row when the
    // window opens again (plus its greeting).
    openMainWindow();
    const auto rows = console();
    // A third row would mean that the distance message had outlived the exit.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "Please choose your aircraft now");
}

TEST_F(MainWindow, ConnectOpensTheAircraftWindowFirstWhileNoModelIsChosen)
{
    // The aircraft window is open from the start, so it is closed first; otherwise finding it open
    // would prove nothing.
    run("close cvAC");
    run("choose cvMN cnmn conn");
    EXPECT_TRUE(host().isWindowOpen('cvAC'));
    EXPECT_TRUE(host().isWindowOpen('cvCN'));
}

TEST_F(MainWindow, PilotPopupPreparesAPrivateMessageOrClearsTheLine)
{
    run("set-text cvMN text something");
    // Item 0 holds no pilot, so choosing it clears what was typed. The case with a pilot is tested
    // further down.
    run("choose cvMN spMg 0");
    EXPECT_EQ(host().window('cvMN')->find('text')->text, "");
}

TEST_F(MainWindow, IgnoresMoveAndFocusEventsOnEveryComponent)
{
    // The parameter is the menu's exit item. If one of these events were taken for a choice, the
    // main window would close and the check below would fail.
    for (Tag event : {'move', 'foci', 'cof!'})
        host().sendEvent('cvMN', 'cnmn', event, 'exit');
    EXPECT_TRUE(host().isWindowOpen('cvMN'));
}

TEST_F(MainWindow, MinimiseButtonMinimisesTheWindow)
{
    run("click cvMN MINI");
    EXPECT_TRUE(host().window('cvMN')->minimized);
}

using MainWindowOptions = StaticPluginHost;

TEST_F(MainWindowOptions, AltitudeOffsetIsTheLeadingInteger)
{
    // This fixture does not open the main window by itself, so each test that uses it does so
    // first. It is used where a test reads or sets the plug-in's own data, such as options().
    openMainWindow();
    const struct {
        const char* text;
        // The number at the front counts and the rest is ignored: "-200 ft" gives -200, and text
        // without a number gives 0. A number too large for an int stops at INT_MAX instead of
        // wrapping round.
        int offset;
    } cases[] = {{"1500", 1500}, {"-200 ft", -200}, {"ft", 0}, {"", 0}, {"99999999999", INT_MAX}};
    for (const auto& c : cases) {
        ASSERT_TRUE(host().setComponentText('cvMN', 'atcv', c.text));
        host().sendEvent('cvMN', 'atco', 'valu', 0);
        EXPECT_EQ(options().altitudeOffset, c.offset) << c.text;
    }
}

TEST_F(MainWindowOptions, ShowsTheTunedFrequencyWithThreeDecimals)
{
    openMainWindow();
    ShowTunedFrequency(122.8);
    EXPECT_EQ(host().window('cvMN')->find('aFrq')->text, "122.800");
}

TEST_F(MainWindow, MenuItemsOpenTheirWindowOnlyOnce)
{
    // Left open from the start, it would not be opened again, and its case would count 0 instead
    // of 1.
    run("close cvAC");
    const struct {
        const char* command;
        Tag window;
    } cases[] = {{"choose cvMN atc_ atcd", 'cvTC'},
                 {"choose cvMN atc_ fpln", 'cvFP'},
                 {"choose cvMN P2Pm TfAc", 'cvAC'},
                 {"choose cvMN hlmn abut", 'cvPC'},
                 {"choose cvMN P2Pm sHos", 'cvPS'}};
    for (const auto& c : cases) {
        // Taken anew for each case, so that windows opened earlier, by the set-up or by other
        // cases, are not counted.
        const std::size_t before = host().output().size();
        run(c.command);
        run(c.command);
        const std::string opened = "window: open " + host::tagToText(c.window);
        const auto output = host().output();
        const auto count = std::count(output.begin() + before, output.end(), opened);
        EXPECT_EQ(count, 1) << c.command;
        EXPECT_TRUE(host().isWindowOpen(c.window)) << c.command;
    }
}

TEST_F(MainWindow, UnknownItemsAndComponentsChangeNothing)
{
    // Console lines and opened windows both appear in the output, so an unchanged size rules out
    // either.
    const auto before = host().output().size();
    for (Tag menu : {'atc_', 'cnmn', 'hlmn', 'P2Pm'})
        host().sendEvent('cvMN', menu, 'slct', 'zzzz');
    EXPECT_EQ(host().sendEvent('cvMN', 'zzzz', 'actn', 0), 0);
    EXPECT_EQ(host().output().size(), before);
    EXPECT_TRUE(host().isWindowOpen('cvMN'));
    EXPECT_EQ(host().toggleCount('A') + host().toggleCount('B'), 0);
}

TEST_F(MainWindowOptions, ConnectWithAnAircraftChosenOpensOnlyTheConnectWindow)
{
    openMainWindow();
    run("close cvAC");
    // Written straight into the plug-in's data in place of a choice in the aircraft window; an
    // empty name would count as no model chosen.
    std::strcpy(aircraftChoice().cslType, "C172");
    run("choose cvMN cnmn conn");
    EXPECT_TRUE(host().isWindowOpen('cvCN'));
    EXPECT_FALSE(host().isWindowOpen('cvAC'));
}

TEST_F(MainWindowOptions, PeerAircraftChoiceIsMarkedOnlyWhenItsWindowOpens)
{
    openMainWindow();
    // The aircraft window is open from the start: nothing happens.
    run("choose cvMN P2Pm TfAc");
    EXPECT_EQ(aircraftChoice().peerChoicePending, 0);
    // With the window closed, the same menu item has to open it, and only then is the choice
    // marked as one for peers.
    run("close cvAC");
    run("choose cvMN P2Pm TfAc");
    EXPECT_TRUE(host().isWindowOpen('cvAC'));
    EXPECT_EQ(aircraftChoice().peerChoicePending, 1);
}

TEST_F(MainWindowOptions, ChoosingAPilotPreparesAPrivateMessage)
{
    openMainWindow();
    // Item 0 is the row of dashes, so the pilots start at item 1.
    HostSetPopupItem('cvMN', 'spMg', 0, "------");
    HostSetPopupItem('cvMN', 'spMg', 1, "ABC123");
    run("choose cvMN spMg 1");
    // Kept in a variable because the pointer taken from it below is used until the end of the
    // test.
    const auto window = host().window('cvMN');
    ASSERT_TRUE(window);
    const auto* text = window->find('text');
    ASSERT_NE(text, nullptr);
    // The blank at the end closes the recipient's name, so the message can be typed at once.
    EXPECT_EQ(text->text, ".msg ABC123 ");
    EXPECT_TRUE(text->focused);
}

} // namespace
