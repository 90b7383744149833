// The process's exit status, the same for every command.
#pragma once

const int kExitSuccess = 0;
const int kExitDiffer = 1;  // compare: the pictures differ
const int kExitError = 2;   // anything that failed, usage errors included
