#include "Values.h"

#include "Text.h"

#include <charconv>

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

std::string encodeDouble(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value); // shortest exact form
    return std::string(text, result.ptr);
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

std::string encodeValue(const VARIANT& value) {
    if (value.vt & VT_BYREF) {
        VARIANT copy;
        VariantInit(&copy);
        if (FAILED(VariantCopyInd(&copy, const_cast<VARIANT*>(&value))))
            return "vt:" + std::to_string(value.vt);
        std::string token = encodeValue(copy);
        VariantClear(&copy);
        return token;
    }
    switch (value.vt) {
    case VT_EMPTY:
        return "empty";
    case VT_I2:
        return "i2:" + std::to_string(value.iVal);
    case VT_I4:
        return "i4:" + std::to_string(value.lVal);
    case VT_BSTR:
        return "str:" + percentEncode(toUtf8(value.bstrVal, SysStringLen(value.bstrVal)));
    case VT_BOOL:
        return value.boolVal ? "bool:1" : "bool:0";
    case VT_R8:
        return "r8:" + encodeDouble(value.dblVal);
    case VT_ARRAY | VT_BSTR:
        return encodeList(value.parray);
    default:
        return "vt:" + std::to_string(value.vt);
    }
}

} // namespace dock
