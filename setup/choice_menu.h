// A text-mode menu: a title over up to six items, a highlight bar moved with
// Up and Down, ended by Enter or ESC. The keyboard controller's port is
// sampled once per pass; the BIOS keyboard buffer is kept empty meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int MaxMenuItems = 6;
using MenuItems = std::array<std::string, MaxMenuItems>;

// Shows items 1 to `count` of `items` under `title`. Enter stores the
// highlighted item's number in `choice`; ESC leaves `choice` as it was. The
// screen is black and the cursor hidden afterwards.
void ChoiceMenu(const MenuItems& items, uint8_t titleColor, uint8_t titleBackground,
                std::string_view title, uint8_t& choice, uint8_t count);

// Draws item k of the menu being shown as a bar ten columns wider on each side
// than its text, the text starting at column x of row y.
void DrawMenuItem(int x, int y, uint8_t highlightBackground, uint8_t k, bool highlighted);
