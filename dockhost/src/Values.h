#pragma once
// The protocol's typed values: request tokens turned into VARIANTs with exact types, and
// VARIANTs from results and events turned back into tokens.

#include <windows.h>

#include <oleauto.h>

#include <memory>
#include <string>
#include <vector>

namespace dock {

// One argument of a request. `held` owns the value; a by-reference argument hands the control
// a pointer into `held`, so what the control leaves there can be read back after the call.
class Argument {
public:
    Argument() { VariantInit(&held); }
    ~Argument() { VariantClear(&held); }
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;

    bool byReference = false;
    VARIANT held;

    // The VARIANTARG that goes into rgvarg: a shallow copy, or a VT_BYREF pointing into `held`.
    VARIANTARG passed();
};

using Arguments = std::vector<std::unique_ptr<Argument>>;

// Parses one token ("i2:-5", "ref-str:Z%3A", "strs:,OK.txt", ...). Nothing and a reason in
// `error` when the token is not a valid argument.
std::unique_ptr<Argument> parseArgument(const std::string& token, std::string& error);

// The token of a result or event value; a by-reference value is shown as what it refers to.
std::string encodeValue(const VARIANT& value);

} // namespace dock
