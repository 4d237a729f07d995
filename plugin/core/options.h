// Program-wide option values shown and changed in the main window, and the
// idle loop's countdowns, which the peer session retunes.
#pragma once

struct MainOptions {
    int trafficDistance = 0; // nautical miles; 0 shows no other pilot
    int autoWeather = 1;
    int peerVoice = 0;
    int altitudeOffset = 0; // subtracted from the own reported altitude
    bool hostToggle = true; // the next 'cvhm' calls HostToggleA
};

// The idle loop's countdowns, in seconds of frame time.
struct IdleTimers {
    float peerSend = 0.1f;
    float position = 5.0f;
    float weather = 10.0f;
    // Period of the peer position exchange; changed by the peer session.
    float peerSendInterval = 0.2f;
};

constexpr float kPositionPeriod = 5.0f;
constexpr float kWeatherPeriod = 300.0f;
constexpr float kFirstWeatherDelay = 10.0f;
