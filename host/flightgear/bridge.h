// The FlightGear bridge: with it the stand-in host's world is FlightGear's.
// The pilot's aircraft follows FlightGear's own aircraft (its multiplayer
// messages, and its radios, transponder, pause and gear through the
// property tree); every host object the plug-in created is shown in
// FlightGear as a multiplayer aircraft; the weather the plug-in loads is
// handed to FlightGear's weather.
//
// FlightGear runs with --telnet=PROPERTIES
// --multiplay=in,10,ADDRESS,IN --multiplay=out,10,HOST,OUT; nothing is
// installed into its folders. All members run on the host's thread.
#pragma once

#include "host/flightgear/model_table.h"
#include "host/flightgear/multiplayer.h"
#include "host/flightgear/property_link.h"
#include "host/stand_in_host.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host::flightgear {

struct BridgeOptions {
    std::string address = "127.0.0.1"; // where FlightGear runs (IPv4)
    int propertyPort = 5401;           // its --telnet port
    int multiplayerIn = 5000;          // the port it reads other aircraft on
    int multiplayerOut = 5001;         // the port it sends its own aircraft to (bound here)
    double sendRateHz = 10;            // how often each shown aircraft is sent
    std::string modelTable; // the model table file; empty: flightgear_models.csv of the data folder
};

class Bridge : public WorldLink {
  public:
    Bridge(StandInHost& host, BridgeOptions options);
    ~Bridge() override;
    // Reads the model table and binds the multiplayer port; false with the
    // reason when the port cannot be had. Starts the property link.
    bool start(std::string& error);

    void beforeFrame() override;
    void afterFrame() override;
    std::vector<std::string> weatherLines() const override;

    // How many aircraft the last send showed in FlightGear.
    std::size_t shownCount() const { return shownCount_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Shown {
        std::string model;
        Clock::time_point quietUntil; // nothing is sent for it before this
        bool announced = false;
    };
    void receiveOwnAircraft();
    void applyProperties();
    void sendObjects();
    void forwardWeather();
    void sendWinds();
    bool aloftAsSent() const;
    void noteAnswering(bool answering);
    double seconds() const;

    StandInHost& host_;
    BridgeOptions options_;
    ModelTable models_;
    std::unique_ptr<PropertyLink> link_;
    int socket_ = -1;
    Clock::time_point start_, nextSend_, lastOwnMessage_, windsCheckAt_;
    std::map<std::string, Shown> shown_;
    std::size_t shownCount_ = 0;
    enum class State { Waiting, Answering, Silent } state_ = State::Waiting;
    std::uint64_t lastRounds_ = 0;
    double appliedCom1_ = 0;        // the COM 1 last taken from FlightGear, or given to it
    std::uint64_t com1GivenAt_ = 0; // the round when the host's COM 1 was given to FlightGear
    std::string lastMetar_;
    WindLayerTable lastWinds_{};
    bool windsPending_ = false;
    std::vector<std::uint8_t> datagram_;
};

} // namespace host::flightgear
