#include "ui/command_line.h"

// Dot-commands are not built yet.
void ExecuteCommandLine() {}
