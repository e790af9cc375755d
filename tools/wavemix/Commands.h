#pragma once
// The sub-commands. Each answers the program's exit status; a mixer failure leaves as
// EWaveMixError, a wrong command line as UsageError, any other failure as ToolError.
#include "tools/wavemix/Cli.h"

int RunInfo(const CommandLine& line);
int RunConvert(const CommandLine& line);
int RunRender(const CommandLine& line);
int RunPlay(const CommandLine& line);
