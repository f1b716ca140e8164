// The test binary replaces the global operator new with one that counts.
#pragma once

// How many blocks operator new has handed out since the process started.
long AllocationCount();
