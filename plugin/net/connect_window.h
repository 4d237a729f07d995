// The connect window 'cvCN': the server list and the pilot's identity, and
// its Connect button, which logs on with "#AP".
#pragma once

#include <memory>

#include "core/host.h"
#include "core/settings.h"
#include "net/packet_record.h"

// Fills 'cvCN' from the settings after the window has been created.
void LoadConnectWindow();
int ConnectWindowEvent(Tag component, Tag event, std::uint32_t data);

// "#AP" log-on: callsign, "SERVER", user identifier, password, "1", "9",
// "3", and the full name (first name, last name and home base, each
// separated by a blank).
std::unique_ptr<PacketRecord> BuildLogonPacket(const PilotIdentity& identity);
