/*
 * Runs the test card as a program under the host.
 */
#include "platform/host/host.h"
#include "tests/host/test_card.h"

int main(int argc, char** argv) { return host::Main(argc, argv, test_card::Run); }
