// The command line 'text' of the main window: dot-commands, or a text
// message on the tuned COM 1 frequency.
#pragma once

// Reads the line and carries it out; clears it once it was handled while
// connected.
void ExecuteCommandLine();
