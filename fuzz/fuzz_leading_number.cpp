// The leading-number reading against the C library's strtod as a second opinion: on the
// characters that can form a decimal number both must read the same value.
#include "common/LeadingNumber.h"
#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool canFormDecimal(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' ||
           c == 'd' || c == 'D';
}

// What strtod reads from the start of the text without its blanks, for texts that hold only
// characters of decimal numbers (strtod also knows "inf", "nan" and hexadecimal floats).
bool strtodOpinion(const std::string& text, double& value) {
    std::string compact;
    for (char c : text) {
        if (isBlank(c))
            continue;
        if (!canFormDecimal(c))
            return false;
        compact += (c == 'd' || c == 'D') ? 'e' : c;
    }
    // strtod skips white space of its own (e.g. "\r"), which must not start the number here.
    value = std::strtod(compact.c_str(), nullptr);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const double fromUtf8 = velkar::leadingNumber(QString::fromUtf8(bytes.data(), bytes.size()));
    const double fromLatin1 =
        velkar::leadingNumber(QString::fromLatin1(bytes.data(), bytes.size()));
    FUZZ_CHECK(!std::isnan(fromUtf8));
    FUZZ_CHECK(!std::isnan(fromLatin1));

    double expected = 0;
    if (strtodOpinion(bytes, expected))
        FUZZ_CHECK(fromLatin1 == expected);
    return 0;
}
