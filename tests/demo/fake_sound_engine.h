// A sound engine for the tests of the demo program: its results and its
// position are set by the test, and it records the calls it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake_engine {

struct State {
    uint8_t driverResult = 0;
    uint16_t moduleResult = 0;
    uint8_t order = 0, row = 0;
    bool songEndsAtOnce = false;     // report order 255 once the song has started
    uint8_t usedChannels = 4;        // channel slots 1..n in use, the rest 255
    std::vector<std::string> calls;  // the operations, in the order called
    bool driverLoaded = false;
    int unloads = 0;  // drivers actually unloaded
    uint16_t mixerChannels = 0xFFFF;
    // Runs before every order query, so a test can move the music on (or
    // press ESC) as the program polls it; the argument counts the queries from 1.
    std::function<void(int)> onOrderQuery;
    int orderQueries = 0;
};

State& Get();
void Reset();

}  // namespace fake_engine
