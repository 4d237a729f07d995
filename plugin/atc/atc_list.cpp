#include "atc/atc_list.h"

// No controller list yet.
void ClearAtcList() {}
void FillAtcWindow() {}
int AtcWindowEvent(Tag, Tag, std::uint32_t) { return 0; }
