// The demo program's entry point.
#pragma once

void DemoMain();
