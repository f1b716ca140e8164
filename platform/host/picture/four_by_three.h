// Where a 4:3 picture goes in an output of another shape: centred, as large
// as fits, black around it (the window, the page, the recording).
#pragma once

namespace host {

struct Rectangle {
    int x, y, width, height;
};

// The largest 4:3 rectangle centred in an output of width x height.
Rectangle FourByThree(int width, int height);

}  // namespace host
