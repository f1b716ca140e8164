// Code page 437, the PC's text-mode character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

char32_t CodePage437ToUnicode(uint8_t character);
std::string CodePage437ToUtf8(uint8_t character);

}  // namespace pc
