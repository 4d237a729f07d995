// Controllers on line: the ATC list fed by "%" and "#DA", its expiry, and
// the tuning and voice state of the station last switched to.
#pragma once

#include "core/globals.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/host.h"
#include "text/string.h"

class PacketRecord;

// One controller station, as its "%" packet announced it.
struct AtcStation {
    static constexpr int kCallsignSize = 64;
    static constexpr int kFrequencyCodeSize = 12;
    // Position reports a station outlives its last "%".
    static constexpr int kTimeToLive = 12;

    char callsign[kCallsignSize] = "";
    float frequency = 0; // MHz
    std::int32_t value4 = 0;
    std::int32_t value5 = 0;
    std::int32_t timeToLive = 0;
    // The frequency digits as received: "22800" for 122.800.
    char frequencyCode[kFrequencyCodeSize] = "";
    std::int32_t listIndex = 0;

    // Copies the callsign and the frequency digits, cut to their fields.
    void setCallsign(const char* text);
    void setFrequencyCode(const char* text);
};

// The pseudo-station created by the first "%" of a run.
constexpr const char* kUnicomCallsign = "UNICOM_CTR";

// The station last switched to and what is awaited from it; the TeamSpeak
// server learnt from the last TeamSpeak answer.
struct AtcTuning {
    AtcStation currentStation;
    bool atisExpected = false;
    String teamSpeakServer;
};

// The stations heard, in order of arrival; the list owns them. Entry 0 is
// never expired nor cleared (UNICOM_CTR once created). Host's thread only.
class AtcList {
  public:
    static constexpr int kSlotCount = 10000;

    AtcList() = default;
    AtcList(const AtcList&) = delete;
    AtcList& operator=(const AtcList&) = delete;

    int count() const { return count_; }
    AtcStation* at(int index) const;

    // A station of this callsign already listed gets only the new frequency
    // and the new record is dropped; otherwise the record is appended. A
    // full list drops it. Returns the listed station, or null.
    AtcStation* Add(std::unique_ptr<AtcStation> station);
    // The last station of exactly this callsign (cut as listed), or null.
    AtcStation* FindByCallsign(const char* callsign) const;
    // The first station on exactly this frequency, or null.
    AtcStation* FindByFrequency(float megahertz) const;
    // Removes every slot of the station of this callsign; false when none
    // is listed.
    bool Remove(const char* callsign);
    // Ages every entry but the first; those at 0 are removed with a line.
    void Expire();
    // Removes every entry but the first, silently.
    void Clear();

    // Set until UNICOM_CTR has been created, once per run.
    bool unicomPending = true;
    AtcTuning tuning;

  private:
    void removeAt(int index);

    std::unique_ptr<AtcStation> slots_[kSlotCount + 1];
    // Callsign to listed station, so that a "%" does not walk the list; a
    // listed station's callsign never changes.
    std::unordered_map<std::string, AtcStation*> byCallsign_;
    int count_ = 0;
};

// "%" controller position: callsign, frequency digits, (unread), value4,
// value5.
void handlePERCENT(const PacketRecord& packet);
// "#DA" controller leaves: callsign.
void handleDA(const PacketRecord& packet);

AtcStation* FindAtcStationByCallsign(const char* callsign);
// The station on line on this frequency (MHz, 2 decimals), or null.
AtcStation* FindAtcStationByFrequency(float megahertz);
// One expiry pass of the stations, after each own position report.
void ExpireAtcStations();
// On disconnection and exit: every station but the first goes.
void ClearAtcList();
