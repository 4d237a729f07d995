// The idle loop's countdowns, in seconds of frame time.
#pragma once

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

IdleTimers& idleTimers();

extern "C" void DLLIdle(float frameSeconds);
