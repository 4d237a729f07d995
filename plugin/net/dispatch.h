// Hands at most one received packet to its handler; called once per frame.
#pragma once

void handleIncomingMessage();
