#include "Values.h"

#include "Text.h"

#include <charconv>
#include <cmath>

namespace dock {

namespace {

bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0)
        return false;
    rest = text.substr(p.size());
    return true;
}

// A percent-encoded text as a BSTR; nullptr (and false) when it is not valid.
bool decodeText(const std::string& field, BSTR& out) {
    const auto bytes = percentDecode(field);
    if (!bytes)
        return false;
    const auto wide = fromUtf8(*bytes);
    if (!wide)
        return false;
    // SysAllocStringLen keeps embedded NULs: a text is its length, not its first NUL.
    out = SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size()));
    return out != nullptr;
}

bool parseList(const std::string& body, VARIANT& held) {
    const auto items = splitFields(body, ',');
    SAFEARRAYBOUND bound{static_cast<ULONG>(items.size()), 0}; // lower bound 0
    SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
    if (!array)
        return false;
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        BSTR text = nullptr;
        const bool ok =
            decodeText(items[i], text) && SUCCEEDED(SafeArrayPutElement(array, &i, text));
        SysFreeString(text); // SafeArrayPutElement stores a copy
        if (!ok) {
            SafeArrayDestroy(array);
            return false;
        }
    }
    held.vt = VT_ARRAY | VT_BSTR;
    held.parray = array;
    return true;
}

std::string encodeList(SAFEARRAY* array) {
    LONG lower = 0, upper = -1;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || lower != 0)
        return "vt:" + std::to_string(VT_ARRAY | VT_BSTR); // not what "strs" stands for
    std::string token = "strs:";
    for (LONG i = lower; i <= upper; ++i) {
        BSTR text = nullptr;
        SafeArrayGetElement(array, &i, &text);
        if (i > lower)
            token += ',';
        token += percentEncode(toUtf8(text, SysStringLen(text)));
        SysFreeString(text);
    }
    return token;
}

// The shortest decimal that reads back as exactly the same number; "nan" whatever its sign bit.
template <class Float> std::string encodeFloat(Float value) {
    if (std::isnan(value))
        return "nan";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A currency amount: a 64-bit count of ten-thousandths, written with all four decimals.
std::string encodeCurrency(const CY& amount) {
    const bool negative = amount.int64 < 0;
    // Through unsigned arithmetic, so that the most negative amount has a magnitude too.
    const unsigned long long magnitude = negative
                                             ? 0ULL - static_cast<unsigned long long>(amount.int64)
                                             : static_cast<unsigned long long>(amount.int64);
    const std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
    return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

// The digits of a DECIMAL's 96-bit magnitude, most significant first ("0" for zero). There is
// no 128-bit integer on i686, so the number is divided by ten a 32-bit word at a time.
std::string decimalDigits(const DECIMAL& value) {
    unsigned long words[3] = {value.Hi32, value.Mid32, value.Lo32};
    std::string digits;
    while (words[0] || words[1] || words[2]) {
        unsigned long long rest = 0;
        for (unsigned long& word : words) {
            const unsigned long long part = (rest << 32) | word;
            word = static_cast<unsigned long>(part / 10);
            rest = part % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rest));
    }
    return digits.empty() ? "0" : digits;
}

// A DECIMAL exactly: its digits with the point `scale` places from the right, without trailing
// zeros after the point (1.500 is "1.5", 2.000 is "2"), and without a sign on zero.
std::string encodeDecimal(const DECIMAL& value) {
    if (value.scale > 28)
        return "vt:" + std::to_string(VT_DECIMAL); // no valid DECIMAL
    std::string digits = decimalDigits(value);
    if (digits.size() <= value.scale)
        digits.insert(0, value.scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - value.scale);
    std::string fraction = digits.substr(digits.size() - value.scale);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    const bool zero = whole == "0" && fraction.empty();
    const bool negative = (value.sign & DECIMAL_NEG) && !zero;
    return "dec:" + std::string(negative ? "-" : "") + whole +
           (fraction.empty() ? "" : "." + fraction);
}

// A by-reference value as a shallow VARIANT of what it refers to (nothing is copied or owned,
// the caller only reads it); VT_EMPTY with `known` false for a type the protocol does not carry.
VARIANT dereferenced(const VARIANT& value, bool& known) {
    VARIANT plain;
    VariantInit(&plain);
    plain.vt = value.vt & ~VT_BYREF;
    known = value.byref != nullptr;
    if (!known)
        return plain;
    switch (plain.vt) {
    case VT_I1:
        plain.cVal = *value.pcVal;
        break;
    case VT_UI1:
        plain.bVal = *value.pbVal;
        break;
    case VT_I2:
        plain.iVal = *value.piVal;
        break;
    case VT_UI2:
        plain.uiVal = *value.puiVal;
        break;
    case VT_I4:
        plain.lVal = *value.plVal;
        break;
    case VT_UI4:
        plain.ulVal = *value.pulVal;
        break;
    case VT_INT:
        plain.intVal = *value.pintVal;
        break;
    case VT_UINT:
        plain.uintVal = *value.puintVal;
        break;
    case VT_R4:
        plain.fltVal = *value.pfltVal;
        break;
    case VT_R8:
        plain.dblVal = *value.pdblVal;
        break;
    case VT_CY:
        plain.cyVal = *value.pcyVal;
        break;
    case VT_DATE:
        plain.date = *value.pdate;
        break;
    case VT_BOOL:
        plain.boolVal = *value.pboolVal;
        break;
    case VT_BSTR:
        plain.bstrVal = *value.pbstrVal;
        break;
    case VT_ARRAY | VT_BSTR:
        plain.parray = *value.pparray;
        break;
    case VT_DECIMAL:
        plain.decVal = *value.pdecVal; // the DECIMAL fills the whole VARIANT, its type included
        plain.vt = VT_DECIMAL;
        break;
    default:
        known = false;
        break;
    }
    return plain;
}

} // namespace

VARIANTARG Argument::passed() {
    VARIANTARG arg;
    VariantInit(&arg);
    if (!byReference) {
        arg = held; // shallow: `held` keeps ownership
        return arg;
    }
    arg.vt = VT_BYREF | held.vt;
    if (held.vt == VT_I2)
        arg.piVal = &held.iVal;
    else
        arg.pbstrVal = &held.bstrVal;
    return arg;
}

std::unique_ptr<Argument> parseArgument(const std::string& token, std::string& error) {
    auto arg = std::make_unique<Argument>();
    std::string body;
    bool ok = false;
    if (startsWith(token, "i2:", body) || startsWith(token, "ref-i2:", body)) {
        const auto value = parseDecimal(body, -32768, 32767);
        arg->held.vt = VT_I2;
        arg->held.iVal = static_cast<SHORT>(value.value_or(0));
        arg->byReference = token[0] == 'r';
        ok = value.has_value();
    } else if (startsWith(token, "i4:", body)) {
        const auto value = parseDecimal(body, -2147483647LL - 1, 2147483647LL);
        arg->held.vt = VT_I4;
        arg->held.lVal = static_cast<LONG>(value.value_or(0));
        ok = value.has_value();
    } else if (startsWith(token, "str:", body) || startsWith(token, "ref-str:", body)) {
        arg->held.vt = VT_BSTR;
        arg->held.bstrVal = nullptr;
        arg->byReference = token[0] == 'r';
        ok = decodeText(body, arg->held.bstrVal);
    } else if (startsWith(token, "strs:", body)) {
        ok = parseList(body, arg->held);
    } else {
        error = "unknown value type";
        return nullptr;
    }
    if (!ok) {
        error = "bad value";
        return nullptr;
    }
    return arg;
}

namespace {

std::string encodeValue(const VARIANT& value, int depth) {
    if (value.vt == (VT_BYREF | VT_VARIANT)) {
        // What a VARIANT* refers to is written as that VARIANT; one more level of it is no
        // valid VARIANT and is not followed.
        if (!value.pvarVal || depth > 0)
            return "vt:" + std::to_string(value.vt);
        return encodeValue(*value.pvarVal, depth + 1);
    }
    if (value.vt & VT_BYREF) {
        bool known = false;
        const VARIANT plain = dereferenced(value, known);
        return known ? encodeValue(plain, depth) : "vt:" + std::to_string(value.vt & ~VT_BYREF);
    }
    switch (value.vt) {
    case VT_EMPTY:
        return "empty";
    case VT_I1:
        return "i1:" + std::to_string(static_cast<signed char>(value.cVal));
    case VT_UI1:
        return "ui1:" + std::to_string(value.bVal);
    case VT_I2:
        return "i2:" + std::to_string(value.iVal);
    case VT_UI2:
        return "ui2:" + std::to_string(value.uiVal);
    case VT_I4:
        return "i4:" + std::to_string(value.lVal);
    case VT_UI4:
        return "ui4:" + std::to_string(value.ulVal);
    case VT_INT:
        return "int:" + std::to_string(value.intVal);
    case VT_UINT:
        return "uint:" + std::to_string(value.uintVal);
    case VT_R4:
        return "r4:" + encodeFloat(value.fltVal);
    case VT_R8:
        return "r8:" + encodeFloat(value.dblVal);
    case VT_CY:
        return "cy:" + encodeCurrency(value.cyVal);
    case VT_DATE:
        return "date:" + encodeFloat(value.date);
    case VT_DECIMAL:
        return encodeDecimal(value.decVal);
    case VT_BSTR:
        return "str:" + percentEncode(toUtf8(value.bstrVal, SysStringLen(value.bstrVal)));
    case VT_BOOL:
        return value.boolVal ? "bool:1" : "bool:0";
    case VT_ARRAY | VT_BSTR:
        return encodeList(value.parray);
    default:
        return "vt:" + std::to_string(value.vt);
    }
}

} // namespace

std::string encodeValue(const VARIANT& value) {
    return encodeValue(value, 0);
}

} // namespace dock
