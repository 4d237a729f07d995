/*
 * Turns the stored flight plan into a "$FP" packet, queues it and prints the result on the
 * console.
 */
#include "ui/flight_plan.h"

#include "core/console.h"
#include "core/settings.h"
#include "net/packet_record.h"
#include "net/session.h"

void SendFlightPlan()
{
    const FlightPlan& plan = flightPlan();
    // The single rules letter needs a terminator to be added as text.
    const char rules[2] = {plan.flightRules, '\0'};
    PacketRecord packet;
    packet.setText("$FP")
        .addField(pilot().callsign)
        .addField("SERVER")
        .addField(rules)
        .addField(plan.aircraftType)
        .addField(String(static_cast<long>(plan.trueAirspeed)))
        .addField(plan.departure)
        .addField(String(static_cast<long>(plan.proposedTime)))
        .addField(String(static_cast<long>(plan.actualTime)))
        .addField(plan.cruiseAltitude)
        .addField(plan.destination)
        .addField(String(static_cast<long>(plan.enrouteHours)))
        .addField(String(static_cast<long>(plan.enrouteMinutes)))
        .addField(String(static_cast<long>(plan.fuelHours)))
        .addField(String(static_cast<long>(plan.fuelMinutes)))
        .addField(plan.alternate)
        .addField(plan.remarks)
        .addField(plan.route);
    // The session is tested first, so SendToServer is not called without a connection; a false
    // from either one leads to the same notice.
    if (ServerSessionConnected() && SendToServer(packet))
        ConsolePrint("Flight Plan Sent");
    else
        ConsolePrint("You must be connected first");
}
