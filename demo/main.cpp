#include "demo/demo_main.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return host::Main(argc, argv, DemoMain); }
