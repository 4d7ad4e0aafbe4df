#include "Controls.h"

#include "../src/Text.h"
#include "Guids.h"
#include "Misbehaviour.h"
#include "OddValues.h"
#include "Record.h"
#include "Switches.h"

#include <cstdio>

namespace fake {

// The link control asks to be activated in place and tells its class itself; the loader does
// neither, so the host's other way to its events (the registered type library) is used too.
const FakeClass kNetoCtl{
    "NetoCtl", kNetoClass, kNetoEvents,
    OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INVISIBLEATRUNTIME | OLEMISC_SETCLIENTSITEFIRST, true};
const FakeClass kLoadDll{"LoadDll", kLoaderClass, kLoaderEvents,
                         OLEMISC_INVISIBLEATRUNTIME | OLEMISC_SETCLIENTSITEFIRST, false};

namespace {

std::wstring timeText(const SYSTEMTIME& t) {
    wchar_t text[32];
    swprintf(text, 32, L"%02u.%02u.%04u %02u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour,
             t.wMinute, t.wSecond);
    return text;
}

// What a pen with ID 0042 and three scans sends: the ID line, then 38-character scan lines,
// each ended by CR LF.
std::string penData() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string data = utf8(L"0042i LBB V02.37 " + timeText(now)) + "\r\n";
    for (int i = 1; i <= 3; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%012d", 100 + i);
        data += "3.95 " + utf8(timeText(now)) + " K" + code + "\r\n";
    }
    return data;
}

bool writeFile(const std::wstring& path, const std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    CloseHandle(file);
    return ok;
}

bool readFile(const std::wstring& path, std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD got = 0;
    content.clear();
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    return true;
}

std::wstring listItem(SAFEARRAY* array, LONG index) {
    BSTR item = nullptr;
    SafeArrayGetElement(array, &index, &item);
    std::wstring text = bstrText(item);
    SysFreeString(item);
    return text;
}

// A property: put with exactly its type, get of what was put.
HRESULT property(LONG& value, VARTYPE type, WORD flags, std::vector<VARIANT*>& args,
                 VARIANT* result, UINT& argError, bool byReferenceToo = false) {
    if (flags & DISPATCH_PROPERTYPUT) {
        if (args.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        const VARIANT& v = *args[0];
        if (v.vt == type)
            value = type == VT_I2 ? v.iVal : v.lVal;
        else if (byReferenceToo && v.vt == (VT_BYREF | VT_I2))
            value = *v.piVal;
        else {
            argError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    if (!(flags & DISPATCH_PROPERTYGET) || !args.empty())
        return DISP_E_MEMBERNOTFOUND;
    *result = type == VT_I2 ? shortValue(static_cast<SHORT>(value)) : longValue(value);
    return S_OK;
}

bool isMethod(WORD flags) {
    return flags & DISPATCH_METHOD;
}

class NetoCtl final : public FakeControl {
public:
    NetoCtl() : FakeControl(kNetoCtl) {}

private:
    LONG values_[10] = {};
    std::vector<HeldVariant> given_; // what by-reference results of Give point to

    const char* memberName(DISPID id) const override {
        static const char* names[] = {"?",        "Port",     "BaudRate",     "Setting3",
                                      "Setting4", "Setting5", "Setting6",     "Setting7",
                                      "Setting8", "Setting9", "ReceiveFiles", "SendFiles"};
        if (id >= 0 && id <= 11)
            return names[id];
        switch (id) {
        case 100:
            return "Echo";
        case 101:
            return "Give";
        case 102:
            return "FireNow";
        case 103:
            return "Fail";
        default:
            return "?";
        }
    }

    HRESULT member(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result,
                   EXCEPINFO* exception, UINT& argError) override {
        // Widths of the properties 1..9 as the program sets them.
        static const VARTYPE types[] = {VT_EMPTY, VT_I2, VT_I4, VT_I2, VT_I2,
                                        VT_I2,    VT_I4, VT_I4, VT_I4, VT_I4};
        if (id >= 1 && id <= 9)
            return property(values_[id], types[id], flags, args, result, argError);
        if (!isMethod(flags))
            return DISP_E_MEMBERNOTFOUND;
        switch (id) {
        case 10:
            beforeTransfer(true);
            return receiveFiles(args, result, argError);
        case 11:
            beforeTransfer(false);
            return sendFiles(args, result, argError);
        case 100:
            return echo(args, result);
        case 101:
            return give(args, result, argError);
        case 102:
            return fireNow(args, result, argError);
        case 103:
            return fail(exception);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // What a pen link may do before a transfer (as the switches say): start firing events from
    // a thread of its own, block in its call without pumping a message while it waits for the
    // serial line, tell the user something in a message box.
    void beforeTransfer(bool receiving) {
        const DWORD threadEvents = switchNumber(L"VELKAR_FAKE_THREAD_EVENTS");
        IDispatch* target = receiving && threadEvents ? sink() : nullptr;
        if (target)
            fireFromThread(target, longEvents(threadEvents));
        if (const DWORD ms = switchNumber(L"VELKAR_FAKE_BLOCK_MS"))
            Sleep(ms);
        const DWORD boxMs = switchNumber(L"VELKAR_FAKE_BOX_MS");
        if (receiving && boxMs)
            showMessageBox(boxMs, L"OPL-feil \u00E6\u00F8\u00E5", L"Pennen svarer ikke.");
    }

    // TransferStatus events with long texts, numbered 1 to count: each line (72 KB) longer than
    // a pipe holds, so that it is written in parts.
    static std::vector<Event> longEvents(DWORD count) {
        std::vector<Event> events;
        for (DWORD i = 1; i <= count; ++i)
            events.push_back(
                {2,
                 "TransferStatus",
                 {shortValue(1010), textValue(std::wstring(12000, L'\u00E6')),
                  longValue(static_cast<LONG>(i)), longValue(static_cast<LONG>(count))}});
        return events;
    }

    // ReceiveFiles(VT_I4 1, VT_BYREF|VT_BSTR folder, VT_BSTR "&&&&&&"): writes the pen's data
    // file into the folder, answers 1, then reports progress and the end from the timer.
    HRESULT receiveFiles(std::vector<VARIANT*>& args, VARIANT* result, UINT& argError) {
        const HRESULT hr = expect(args, {VT_I4, VT_BYREF | VT_BSTR, VT_BSTR}, argError);
        if (FAILED(hr))
            return hr;
        std::wstring folder = bstrText(*args[1]->pbstrVal);
        if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        const bool sane = args[0]->lVal == 1 && bstrText(args[2]->bstrVal) == L"&&&&&&" &&
                          values_[1] > 0; // a pen answers only on a port
        if (!sane || !writeFile(folder + L"PLDATA.OPL", penData())) {
            *result = shortValue(0); // a communication error
            return S_OK;
        }
        later(switchOn(L"VELKAR_FAKE_ODD_TYPES") ? oddReceiveEvents() : receiveEvents());
        *result = shortValue(1);
        return S_OK;
    }

    static std::vector<Event> receiveEvents() {
        std::vector<Event> events;
        for (int i = 1; i <= 4; ++i)
            events.push_back(
                {1,
                 "TransferProgress",
                 {longValue(i), shortValue(static_cast<SHORT>(25 * i)), longValue(4096)}});
        events.push_back(
            {2,
             "TransferStatus",
             {shortValue(1000), textValue(L"Mottak fullf\u00F8rt"), longValue(7), longValue(8)}});
        return events;
    }

    static std::vector<Event> sendEvents() {
        return {
            {1, "TransferProgress", {longValue(1), shortValue(100), longValue(4)}},
            {2,
             "TransferStatus",
             {shortValue(1000), textValue(L"Sending fullf\u00F8rt"), longValue(9), longValue(10)}}};
    }

    // SendFiles(SAFEARRAY of two BSTRs with lower bound 0, VT_BSTR "&&&&&&"): reads the file
    // named at position 1 from the working folder, as the pen would receive it.
    HRESULT sendFiles(std::vector<VARIANT*>& args, VARIANT* result, UINT& argError) {
        HRESULT hr = expect(args, {VT_ARRAY | VT_BSTR, VT_BSTR}, argError);
        if (FAILED(hr))
            return hr;
        SAFEARRAY* files = args[0]->parray;
        LONG lower = -1, upper = -1;
        if (SafeArrayGetDim(files) != 1 || FAILED(SafeArrayGetLBound(files, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(files, 1, &upper)) || lower != 0 || upper != 1) {
            argError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        const std::wstring name = listItem(files, 1);
        std::string content;
        const bool read = readFile(name, content);
        record(std::string("NetoCtl read ") + dock::percentEncode(utf8(name)) + " " +
               (read ? "content=" + dock::percentEncode(content) : std::string("missing")));
        const bool sane = read && listItem(files, 0).empty() &&
                          bstrText(args[1]->bstrVal) == L"&&&&&&" && values_[1] > 0;
        *result = shortValue(sane ? 1 : 0);
        if (sane)
            later(switchOn(L"VELKAR_FAKE_ODD_TYPES") ? oddSendEvents() : sendEvents());
        return S_OK;
    }

    // Test member: takes anything, changes what it gets by reference, answers the count.
    HRESULT echo(std::vector<VARIANT*>& args, VARIANT* result) {
        for (VARIANT* arg : args) {
            if (arg->vt == (VT_BYREF | VT_I2)) {
                *arg->piVal = static_cast<SHORT>(~*arg->piVal);
            } else if (arg->vt == (VT_BYREF | VT_BSTR)) {
                const std::wstring changed = bstrText(*arg->pbstrVal) + L"\u00C6\u00D8\u00C5";
                SysFreeString(*arg->pbstrVal); // the caller's old text is ours to replace
                *arg->pbstrVal =
                    SysAllocStringLen(changed.data(), static_cast<UINT>(changed.size()));
            }
        }
        *result = longValue(static_cast<LONG>(args.size()));
        return S_OK;
    }

    // Test member: answers a value of the kind asked for (see OddValues.cpp).
    HRESULT give(std::vector<VARIANT*>& args, VARIANT* result, UINT& argError) {
        const HRESULT hr = expect(args, {VT_I2}, argError);
        if (FAILED(hr))
            return hr;
        giveValue(args[0]->iVal, result, given_);
        return S_OK;
    }

    // Test member: fires an event inside the call, before it returns.
    HRESULT fireNow(std::vector<VARIANT*>& args, VARIANT* result, UINT& argError) {
        const HRESULT hr = expect(args, {}, argError);
        if (FAILED(hr))
            return hr;
        Event event{1, "TransferProgress", {longValue(5), shortValue(6), longValue(7)}};
        fire(event);
        *result = shortValue(1);
        return S_OK;
    }

    // Test member: raises an automation exception with a description.
    static HRESULT fail(EXCEPINFO* exception) {
        if (exception) {
            *exception = EXCEPINFO{};
            exception->scode = E_FAIL;
            exception->bstrSource = SysAllocString(L"NetoCtl");
            exception->bstrDescription = SysAllocString(L"Pennen svarer ikke (\u00E6\u00F8\u00E5)");
        }
        return DISP_E_EXCEPTION;
    }
};

class LoadDll final : public FakeControl {
public:
    LoadDll() : FakeControl(kLoadDll) {}

private:
    LONG port_ = 0;
    std::wstring fileName_;

    const char* memberName(DISPID id) const override {
        switch (id) {
        case 1:
            return "Port";
        case 2:
            return "FileName";
        case 4:
            return "LoadFile";
        case 6:
            return "QueryOsVersion";
        case 9:
            return "WakeUp";
        default:
            return "?";
        }
    }

    HRESULT member(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*,
                   UINT& argError) override {
        if (id == 1) // callers pass the port by value or by reference
            return property(port_, VT_I2, flags, args, result, argError, true);
        if (id == 2)
            return fileNameProperty(flags, args, result, argError);
        if (!isMethod(flags))
            return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = expect(args, {}, argError);
        if (FAILED(hr))
            return hr;
        switch (id) {
        case 4:
            loadFile();
            break;
        case 6:
            answer(100, 1001, L"LBB V02.37");
            break;
        case 9:
            answer(100, 1002, L"WAKEUP COMPLETE");
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        VariantInit(result); // the methods return nothing
        return S_OK;
    }

    HRESULT fileNameProperty(WORD flags, std::vector<VARIANT*>& args, VARIANT* result,
                             UINT& argError) {
        if (flags & DISPATCH_PROPERTYPUT) {
            const HRESULT hr = expect(args, {VT_BSTR}, argError);
            if (SUCCEEDED(hr))
                fileName_ = bstrText(args[0]->bstrVal);
            return hr;
        }
        if (!(flags & DISPATCH_PROPERTYGET) || !args.empty())
            return DISP_E_MEMBERNOTFOUND;
        *result = textValue(fileName_);
        return S_OK;
    }

    Event progress(SHORT percentage, SHORT status, const std::wstring& text) const {
        if (switchOn(L"VELKAR_FAKE_ODD_TYPES"))
            return oddProgressStatus(static_cast<SHORT>(port_), percentage, status, text);
        return {1,
                "ProgressStatus",
                {shortValue(static_cast<SHORT>(port_)), shortValue(percentage), shortValue(status),
                 textValue(text)}};
    }

    // A pen answers only when a port is set; the loader stays silent otherwise.
    void answer(SHORT percentage, SHORT status, const std::wstring& text) {
        if (port_ > 0)
            later({progress(percentage, status, text)});
    }

    // Reads the image, then reports rising percentages and the end (status 1000).
    void loadFile() {
        if (port_ <= 0)
            return;
        std::string image;
        const bool read = readFile(fileName_, image);
        record("LoadDll read " + dock::percentEncode(utf8(fileName_)) + " " +
               (read ? std::to_string(image.size()) + "-bytes" : std::string("missing")));
        if (!read) {
            later({progress(0, 2001, L"FILE NOT FOUND")});
            return;
        }
        std::vector<Event> events;
        for (SHORT percentage : {10, 30, 50, 70, 90})
            events.push_back(
                progress(percentage, 1010, L"Laster " + std::to_wstring(percentage) + L" %"));
        events.push_back(progress(100, 1000, L"LOAD COMPLETE"));
        later(std::move(events));
    }
};

} // namespace

FakeControl* createNetoCtl() {
    return new NetoCtl();
}

FakeControl* createLoadDll() {
    return new LoadDll();
}

} // namespace fake
