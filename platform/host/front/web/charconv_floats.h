// Floating-point std::from_chars, which emscripten's C++ library lacks: the
// web build puts this form of it, for chars_format::fixed, in front of every
// C++ source. It reads [-]digits[.digits] and nothing more, as the standard
// one does in fixed format.
#pragma once

#ifdef __cplusplus
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    const char* digitsStart = p;
    while (p != last && isdigit(static_cast<unsigned char>(*p))) ++p;
    bool anyDigit = p != digitsStart;
    if (p != last && *p == '.') {
        const char* fractionStart = ++p;
        while (p != last && isdigit(static_cast<unsigned char>(*p))) ++p;
        anyDigit = anyDigit || p != fractionStart;
    }
    if (!anyDigit) return {first, errc::invalid_argument};
    const string text(first, p);
    const double parsed = strtod(text.c_str(), nullptr);
    if (!isfinite(parsed)) return {p, errc::result_out_of_range};
    value = parsed;
    return {p, errc()};
}

}  // namespace std
#endif
