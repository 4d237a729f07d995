// The peer session window 'cvPS': searching, the sessions found, the
// players of the session, joining and the send rate.
//
// Its display operations are also called on the transport's threads, always
// under the peer lock.
#pragma once

#include "core/host.h"

int PeerSessionWindowEvent(Tag component, Tag event, std::uint32_t data);

void SetStatus(const char* text);
// The search display: "Abort Search" and the searching status while on;
// "Start Search" and the status shown before when off.
void ShowSearching(bool on);
// Right after the window opens: the last typed address, the sessions found
// and the players.
void FillOnOpen();
void RefreshPlayers();
void ClearPlayers();
void AddFoundSession(const char* name);
// Lists the found sessions afresh (one gave way to a newer one).
void ShowFoundSessions();
