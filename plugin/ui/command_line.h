// The command line 'text' of the main window.
#pragma once

void ExecuteCommandLine();
