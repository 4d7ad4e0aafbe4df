#include "OddValues.h"

#include <limits>

namespace fake {

namespace {

VARIANT signedByte(signed char value) {
    VARIANT v = typedValue(VT_I1);
    v.cVal = static_cast<CHAR>(value);
    return v;
}

VARIANT byteValue(BYTE value) {
    VARIANT v = typedValue(VT_UI1);
    v.bVal = value;
    return v;
}

VARIANT unsignedShort(USHORT value) {
    VARIANT v = typedValue(VT_UI2);
    v.uiVal = value;
    return v;
}

VARIANT unsignedLong(ULONG value) {
    VARIANT v = typedValue(VT_UI4);
    v.ulVal = value;
    return v;
}

VARIANT intValue(INT value) {
    VARIANT v = typedValue(VT_INT);
    v.intVal = value;
    return v;
}

VARIANT uintValue(UINT value) {
    VARIANT v = typedValue(VT_UINT);
    v.uintVal = value;
    return v;
}

VARIANT floatValue(float value) {
    VARIANT v = typedValue(VT_R4);
    v.fltVal = value;
    return v;
}

VARIANT doubleValue(double value) {
    VARIANT v = typedValue(VT_R8);
    v.dblVal = value;
    return v;
}

VARIANT dateValue(double value) {
    VARIANT v = typedValue(VT_DATE);
    v.date = value;
    return v;
}

VARIANT boolValue(bool value) {
    VARIANT v = typedValue(VT_BOOL);
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// An amount in ten-thousandths.
VARIANT currency(LONGLONG tenThousandths) {
    VARIANT v = typedValue(VT_CY);
    v.cyVal.int64 = tenThousandths;
    return v;
}

// (high * 2^64 + low) / 10^scale, negative when asked.
VARIANT decimal(ULONG high, ULONGLONG low, BYTE scale, bool negative) {
    VARIANT v;
    VariantInit(&v);
    v.decVal.Hi32 = high;
    v.decVal.Lo64 = low;
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    v.vt = VT_DECIMAL; // the DECIMAL's first field is the VARIANT's type
    return v;
}

VARIANT errorValue(SCODE code) {
    VARIANT v = typedValue(VT_ERROR);
    v.scode = code;
    return v;
}

} // namespace

void giveValue(SHORT kind, VARIANT* result, std::vector<HeldVariant>& held) {
    VariantInit(result);
    switch (kind) {
    case 0:
        break; // VT_EMPTY
    case 1:
        *result = boolValue(true);
        break;
    case 2:
        *result = doubleValue(-0.1);
        break;
    case 3:
        *result = dateValue(45000.5);
        break;
    case 4:
        *result = textValue(L"a b%c,d \u00E6\u00F8\u00E5\r\n");
        break;
    case 5: {
        SAFEARRAYBOUND bound{2, 0};
        result->vt = VT_ARRAY | VT_BSTR;
        result->parray = SafeArrayCreate(VT_BSTR, 1, &bound);
        BSTR second = SysAllocString(L"x,y");
        LONG index = 1;
        SafeArrayPutElement(result->parray, &index, second);
        SysFreeString(second);
        break;
    }
    case 6:
        *result = longValue(-2147483647L - 1);
        break;
    case 8:
        *result = signedByte(-128);
        break;
    case 9:
        *result = byteValue(200);
        break;
    case 10:
        *result = unsignedShort(65535);
        break;
    case 11:
        *result = unsignedLong(4000000000UL);
        break;
    case 12:
        *result = intValue(-7);
        break;
    case 13:
        *result = uintValue(4294967295U);
        break;
    case 14:
        *result = floatValue(0.1f);
        break;
    case 15:
        *result = floatValue(-std::numeric_limits<float>::infinity());
        break;
    case 16:
        *result = doubleValue(-std::numeric_limits<double>::quiet_NaN()); // sign bit set
        break;
    case 17:
        *result = doubleValue(1e300);
        break;
    case 18:
        *result = currency(-1);
        break;
    case 19:
        *result = currency(std::numeric_limits<LONGLONG>::min());
        break;
    case 20:
        *result = decimal(0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 0, false);
        break;
    case 21:
        *result = decimal(0, 1, 28, true);
        break;
    case 22:
        *result = decimal(0, 0, 2, true); // a negative zero
        break;
    case 23:
        *result = decimal(0, 2000, 3, false);
        break;
    case 24:
        *result = decimal(1, 5, 0, false);
        break;
    case 25:
        *result = byReference(held, floatValue(1.5f));
        break;
    case 26:
        *result = byReference(held, currency(123456), true);
        break;
    case 27:
        *result = byReference(held, decimal(0, 12345, 2, true));
        break;
    case 28:
        *result = errorValue(DISP_E_PARAMNOTFOUND);
        break;
    case 29:
        *result = byReference(held, errorValue(DISP_E_PARAMNOTFOUND));
        break;
    case 30: {
        // A VARIANT* to a VARIANT* is no valid VARIANT: the host must not follow it.
        VARIANT inner = byReference(held, shortValue(1), true);
        *result = byReference(held, inner, true);
        break;
    }
    case 31:
        result->vt = VT_I8;
        result->llVal = 5;
        break;
    case 32:
        *result = dateValue(-1.25); // 29.12.1899 06:00
        break;
    default:
        *result = shortValue(-32768);
        break;
    }
}

std::vector<Event> oddReceiveEvents() {
    std::vector<Event> events(5);
    for (Event& event : events)
        event.id = 1, event.name = "TransferProgress";
    auto& held0 = events[0].held;
    events[0].args = {textValue(L"del 1"), byReference(held0, unsignedShort(25)),
                      currency(40965000)};
    events[1].args = {dateValue(45000.25), doubleValue(50), decimal(0, 12345, 2, true)};
    auto& held2 = events[2].held;
    events[2].args = {boolValue(true), longValue(75),
                      byReference(held2, unsignedLong(4000000000UL), true)};
    auto& held3 = events[3].held;
    events[3].args = {floatValue(0.1f), byReference(held3, byteValue(100), true),
                      errorValue(DISP_E_PARAMNOTFOUND)};
    Event& end = events[4];
    end.id = 2;
    end.name = "TransferStatus";
    end.args = {doubleValue(1000), byReference(end.held, textValue(L"Mottak fullf\u00F8rt")),
                signedByte(-5), byReference(end.held, decimal(0, 15, 1, false))};
    return events;
}

std::vector<Event> oddSendEvents() {
    std::vector<Event> events(2);
    Event& progress = events[0];
    progress.id = 1;
    progress.name = "TransferProgress";
    progress.args = {intValue(-7), uintValue(100), byReference(progress.held, unsignedLong(4))};
    Event& end = events[1];
    end.id = 2;
    end.name = "TransferStatus";
    end.args = {byReference(end.held, unsignedShort(1000)), textValue(L"Sending fullf\u00F8rt"),
                byReference(end.held, currency(-1)), byReference(end.held, dateValue(45000.25))};
    return events;
}

Event oddProgressStatus(SHORT port, SHORT percentage, SHORT status, const std::wstring& text) {
    Event event{1, "ProgressStatus", {}, {}};
    event.args = {textValue(L"COM" + std::to_wstring(port)), longValue(percentage),
                  byReference(event.held, unsignedShort(static_cast<USHORT>(status))),
                  byReference(event.held, textValue(text))};
    return event;
}

} // namespace fake
