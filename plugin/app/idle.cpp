// The idle loop: called by the host once per frame.
#include "app/routes.h"
#include "core/options.h"

#include "core/console.h"
#include "core/counted_line.h"
#include "net/dispatch.h"
#include "net/session.h"
#include "peer/peer_session.h"
#include "traffic/own_aircraft.h"
#include "ui/main_window.h"
#include "weather/weather.h"

namespace {

// Runs one step; a failure prints its line and the frame goes on.
template <class Step> void guarded(const char* failureLine, Step step)
{
    // Catches everything, so that one failing step neither skips the steps after it nor lets an
    // exception out into the host.
    try {
        step();
    } catch (...) {
        ConsolePrint(failureLine);
    }
}

void peerBlock(float dt)
{
    IdleTimers& timers = idleTimers();
    // The player list comes with the session; without it there is nothing
    // to update or create, and a missing one must not bring the host down.
    CDPPlayerList* players = g_pDPPlayerList;
    if (players != nullptr)
        guarded("****> g_pDPPlayerList->DLLIdleWhatsNew( ) - Exception caught !",
                [players] { players->DLLIdleWhatsNew(); });
    // Counts down by the frame time. With 0.02 left and a frame of 0.05 the position is sent now
    // and a full interval starts; the 0.03 of overshoot is not carried over.
    timers.peerSend -= dt;
    if (timers.peerSend > 0)
        return;
    guarded("****> g_pDPlaySession->SendPosition( ) - Exception caught !",
            [] { g_pDPlaySession->SendPosition(); });
    // Set even when sending threw, so a failing send is tried again after an interval and not in
    // each frame.
    timers.peerSend = timers.peerSendInterval;
    // Held from the test of newPlayersPending until the aircraft are created, so code that takes
    // the same lock cannot step in between.
    std::lock_guard<std::recursive_mutex> lock(peerLock());
    if (players != nullptr && players->newPlayersPending) {
        try {
            players->CreateNewPlayerAircraft();
        } catch (...) {
            // Cleared on failure so that the same creation is not attempted again at the next
            // send.
            players->newPlayersPending = false;
            ConsolePrint("****> g_pDPPlayerList->CreateNewPlayerAircraft( ) - Exception caught !");
        }
    }
}

} // namespace

extern "C" void DLLIdle(float dt)
{
    // With the window closed nothing below runs, and the timers stand still as well.
    if (!mainWindow().open)
        return;
    IdleTimers& timers = idleTimers();
    MainOptions& opts = options();

    if (g_pDPlaySession != nullptr && g_pDPlaySession->inSession)
        guarded("****> DLLIdle() P2P loop - Exception caught !", [dt] { peerBlock(dt); });

    // Counts only while automatic weather is on; switching it off freezes the remaining time.
    if (opts.autoWeather == 1)
        timers.weather -= dt;

    if (ServerSessionExists()) {
        if (ServerConnectionLost()) {
            // Ending a lost connection is the only server work of this frame; messages and
            // position are left alone.
            EndLostConnection();
        } else if (ServerSessionConnected()) {
            timers.position -= dt;
            guarded("****> handleIncomingMessage - Corvane: Exception caught.",
                    [] { handleIncomingMessages(); });
            WatchComFrequency();
            if (timers.position < 0) {
                // Restarted before the two steps run, so an exception in either cannot make them
                // repeat in each frame.
                timers.position = kPositionPeriod;
                guarded("****> UpdateFlyParameters - Corvane: Exception caught.",
                        [] { UpdateFlyParameters(); });
                guarded("****> handlePositionUpdate - Corvane: Exception caught.",
                        [] { handlePositionUpdate(); });
            }
            if (timers.weather < 0) {
                // Restarted whether or not the option is on, so weather that is switched on later
                // waits a full period.
                timers.weather = kWeatherPeriod;
                if (opts.autoWeather == 1) {
                    guarded("****> handleWeatherRequest - Corvane: Exception caught.", [] {
                        DeleteStationSearch();
                        RequestNearestServerWeather();
                    });
                }
            }
        }
    } else if (timers.weather < 0 && opts.autoWeather == 1) {
        // Reached only when no server session exists. While one exists but is not yet connected,
        // neither weather source is asked, and an expired timer stays below zero until one of the
        // two branches can run.
        timers.weather = kWeatherPeriod;
        DeleteStationSearch();
        StartNearestWebMetarFetch();
    }

    // Outside the session branches, so a web report started earlier is still picked up after a
    // server session has begun.
    ApplyReadyWebMetar();
    RefreshChangedWindows();
    ShowCountedLines(dt);
}
