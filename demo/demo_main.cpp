#include "demo/demo_main.h"

#include "platform/console.h"

void DemoMain() {
    platform::RecordStartupVideoMode();
    platform::ClearTextScreen();
}
