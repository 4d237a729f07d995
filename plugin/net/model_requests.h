// The aircraft model exchange between pilots ("#CV" unless the setting
// "ModelInfoCode" names another code), and whether the server of this
// session refuses it.
//
// Servers that do not know the exchange answer each of its packets with
// "$ER" 4 naming no packet, usually after the next packet has been written;
// once one is refused, the session sends no more of them.
#pragma once

#include "text/string.h"

constexpr const char* kModelInfoCodeKey = "ModelInfoCode";
constexpr const char* kModelInfoCodeDefault = "#CV";

// The code in use, three characters; the pointer stays the same for the
// whole run, its text changes only when a session opens.
const char* ModelInfoCode();
// True for a packet text of the model exchange.
bool IsModelInfoPacket(const char* text);
// Reads "ModelInfoCode": a value that is not '#' or '$' and two capital
// letters, or that is another packet's code, is refused with a console line
// and the default is used. Host's thread, before the session's threads run.
void ReadModelInfoCode();

// Starts a session: nothing refused, nothing written yet.
void ResetModelRequests();
// The sender has written a packet of the exchange (sender thread).
void NoteModelInfoWritten();
// True once this session's server has refused the exchange (any thread).
bool ModelRequestsRefused();
// "$ER" 4 that names the packet `named` ("" when it names none): true when
// it is the refusal of a model packet, which prints one line per session.
bool TakeModelRefusal(const String& named);
