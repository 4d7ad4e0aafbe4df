#include "Host.h"

#include "Diagnose.h"
#include "Licence.h"
#include "Output.h"
#include "Text.h"
#include "Values.h"

#include <olectl.h>

namespace dock {

namespace {

// A failed request: its answer line is built by handle() from this.
struct Failure {
    HRESULT hr;
    std::string text;
    std::string details = {}; // named details, already written as the protocol wants them
};

std::string okLine(const std::string& rest = {}) {
    return rest.empty() ? "ok" : "ok " + rest;
}

Failure malformed(const std::string& what) {
    return {E_INVALIDARG, what};
}

// Arguments from fields[first...]; throws a Failure naming the first bad one.
Arguments parseArguments(const std::vector<std::string>& fields, size_t first) {
    Arguments args;
    for (size_t i = first; i < fields.size(); ++i) {
        std::string error;
        auto arg = parseArgument(fields[i], error);
        if (!arg)
            throw malformed(error + " (argument " + std::to_string(i - first) + ")");
        args.push_back(std::move(arg));
    }
    return args;
}

DISPID parseDispid(const std::string& field) {
    const auto value = parseDecimal(field, -2147483647LL - 1, 2147483647LL);
    if (!value)
        throw malformed("bad dispatch id");
    return static_cast<DISPID>(*value);
}

// The licence key of a create request: a text, which no answer ever repeats.
std::optional<std::wstring> licenceKey(const std::vector<std::string>& fields) {
    if (fields.size() < 4)
        return std::nullopt;
    std::string error;
    const auto arg = parseArgument(fields[3], error);
    if (!arg || arg->byReference || arg->held.vt != VT_BSTR)
        throw malformed("the licence key is no text (str:)");
    return std::wstring(arg->held.bstrVal, SysStringLen(arg->held.bstrVal));
}

// A ProgID is plain ASCII; anything else (a NUL among it) is no ProgID the program meant.
std::wstring parseProgId(const std::string& field) {
    for (unsigned char c : field)
        if (c < 0x21 || c > 0x7E)
            throw malformed("bad ProgID");
    return *fromUtf8(field);
}

// The failure of IDispatch::Invoke, with the control's own description when it raised one.
Failure invokeFailure(HRESULT hr, EXCEPINFO& info, UINT argError, size_t count) {
    Failure failure{hr, {}};
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn)
            info.pfnDeferredFillIn(&info);
        if (info.scode)
            failure.hr = info.scode;
        else if (info.wCode)
            failure.hr = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode);
        if (info.bstrDescription)
            failure.text = toUtf8(info.bstrDescription, SysStringLen(info.bstrDescription));
    }
    if (failure.text.empty())
        failure.text = hresultText(failure.hr);
    // Invoke counts arguments in rgvarg order; the program counts them as it wrote them.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < count)
        failure.text += " (argument " + std::to_string(count - 1 - argError) + ")";
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return failure;
}

// Calls Invoke with the arguments last first in rgvarg, as automation wants them.
void invoke(IDispatch* dispatch, DISPID member, WORD flags, Arguments& args, VARIANT* result) {
    std::vector<VARIANTARG> rgvarg(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        rgvarg[args.size() - 1 - i] = args[i]->passed();
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(args.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT argError = static_cast<UINT>(-1);
    const HRESULT hr = dispatch->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                        result, &info, &argError);
    if (FAILED(hr))
        throw invokeFailure(hr, info, argError, args.size());
}

// A request under the watchdog's eye for as long as this lives.
class Watched {
public:
    Watched(Watchdog& watchdog, const std::string& id) : watchdog_(watchdog) {
        watchdog_.begin(id);
    }
    ~Watched() { watchdog_.end(); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    Watchdog& watchdog_;
};

std::string eventLine(int handle, DISPID member, const std::string& name, const VARIANT* args,
                      UINT count) {
    std::string line = "ev " + std::to_string(handle) + " " + std::to_string(member) + " " + name;
    for (UINT i = 0; i < count; ++i)
        line += " " + encodeValue(args[i]);
    return line;
}

} // namespace

void Host::handle(const std::string& line, LineKind kind) {
    const Fields fields = splitFields(line);
    const auto id = parseDecimal(fields[0], 1, 2147483647LL);
    // An id is only usable as the program wrote it: no sign, no leading zero.
    const bool idUsable = id && fields[0][0] != '-' && fields[0][0] != '0';
    const std::string prefix = idUsable ? fields[0] + " " : "- ";
    std::string answer;
    try {
        if (kind == LineKind::TooLong)
            throw malformed("line too long");
        if (kind == LineKind::Unended)
            throw malformed("line not ended");
        if (!idUsable || fields.size() < 2)
            throw malformed("malformed request");
        for (const auto& field : fields)
            if (field.empty())
                throw malformed("empty field");
        // The watchdog follows the request while it is carried out, and no longer: its lines
        // come before the answer.
        Watched watched(watchdog_, fields[0]);
        answer = carryOut(fields);
    } catch (const Failure& failure) {
        const std::string text = percentEncode(failure.text);
        answer = "error " + hresultHex(failure.hr) + " " + (text.empty() ? "error" : text);
        if (!failure.details.empty())
            answer += " " + failure.details;
    }
    writeLine(prefix + answer);
}

std::string Host::carryOut(const Fields& fields) {
    const std::string& verb = fields[1];
    if (verb == "create")
        return create(fields);
    if (verb == "describe")
        return describe(fields);
    if (verb == "put")
        return put(fields);
    if (verb == "call")
        return call(fields);
    if (verb == "release")
        return release(fields);
    throw malformed("unknown request");
}

Control* Host::find(const std::string& handleField) {
    const auto handle = parseDecimal(handleField, 1, 2147483647LL);
    if (!handle)
        throw malformed("bad handle");
    const auto found = controls_.find(static_cast<int>(*handle));
    if (found == controls_.end())
        throw Failure{E_HANDLE, "no control with that handle"};
    return &found->second;
}

std::string Host::create(const Fields& fields) {
    if (fields.size() != 3 && fields.size() != 4)
        throw malformed("create takes a ProgID and perhaps a licence key");
    const auto progId = parseProgId(fields[2]);
    const auto key = licenceKey(fields);
    const int handle = nextHandle_;
    auto onEvent = [handle](DISPID member, const std::string& name, const VARIANT* args,
                            UINT count) {
        writeLine(eventLine(handle, member, name, args, count));
    };
    Control control;
    Problem problem;
    const HRESULT hr = createControl(progId, key, window_, onEvent, control, problem);
    if (FAILED(hr))
        throw Failure{
            hr, problem.text.empty() ? hresultText(hr) : problem.text + ": " + hresultText(hr),
            problem.details};
    controls_.emplace(handle, std::move(control));
    ++nextHandle_;
    return okLine(std::to_string(handle));
}

// What the registry, the files and the class factory say of a control, without creating it.
std::string Host::describe(const Fields& fields) {
    if (fields.size() != 3)
        throw malformed("describe takes a ProgID");
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(parseProgId(fields[2]).c_str(), &clsid);
    if (hr == CO_E_CLASSSTRING)
        hr = REGDB_E_CLASSNOTREG; // as create answers it
    if (FAILED(hr))
        throw Failure{hr, hresultText(hr)};
    std::string details = describeServer(clsid);
    const std::string licence = describeLicence(clsid);
    if (!licence.empty())
        details += (details.empty() ? "" : " ") + licence;
    return okLine(details);
}

std::string Host::put(const Fields& fields) {
    if (fields.size() != 5)
        throw malformed("put takes a handle, a dispatch id and one value");
    Control* control = find(fields[2]);
    const DISPID member = parseDispid(fields[3]);
    Arguments args = parseArguments(fields, 4);
    invoke(control->dispatch.get(), member, DISPATCH_PROPERTYPUT, args, nullptr);
    return okLine();
}

std::string Host::call(const Fields& fields) {
    if (fields.size() < 4)
        throw malformed("call takes a handle and a dispatch id");
    Control* control = find(fields[2]);
    const DISPID member = parseDispid(fields[3]);
    Arguments args = parseArguments(fields, 4);
    VARIANT result;
    VariantInit(&result);
    // No request runs while a call is under way (see main.cpp) and events only write lines,
    // so `control` stays valid for the whole call.
    invoke(control->dispatch.get(), member, DISPATCH_METHOD, args, &result);
    std::string answer = encodeValue(result);
    VariantClear(&result);
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i]->byReference)
            answer += " " + std::to_string(i) + "=" + encodeValue(args[i]->held);
    return okLine(answer);
}

std::string Host::release(const Fields& fields) {
    if (fields.size() != 3)
        throw malformed("release takes a handle");
    Control* control = find(fields[2]);
    releaseControl(*control);
    controls_.erase(static_cast<int>(*parseDecimal(fields[2], 1, 2147483647LL)));
    return okLine();
}

void Host::releaseAll() {
    for (auto& [handle, control] : controls_)
        releaseControl(control);
    controls_.clear();
}

} // namespace dock
