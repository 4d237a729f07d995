// Controllers on line and the ATC window 'cvTC'.
#pragma once

#include "core/host.h"

void ClearAtcList();
void FillAtcWindow();
int AtcWindowEvent(Tag component, Tag event, std::uint32_t data);
