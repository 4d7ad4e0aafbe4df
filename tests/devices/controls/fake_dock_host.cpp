// A scripted stand-in for velkar-dock.exe that speaks the dock host's line protocol on its
// standard input and output, for the tests and benchmarks of the program's side.
//
//     fake_dock_host <script file>
//     VELKAR_FAKE_DOCK_SCRIPT=<script file> fake_dock_host
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   log <file>              append every request received to <file>, after a line
//                           "start cwd=<working folder> WINEDEBUG=<value or ->"
//   pidfile <file>          write the process id there at start
//   hello <line>            the first line written (default "hello velkar-dock 2 x86"); "hello
//   none"
//                           writes none
//   startup <actions>       actions before the hello
//   on <request> => <actions>    for a request (after its id) that begins with <request>;
//   once <request> => <actions>  the first matching rule wins; a "once" rule is used once in
//                                all hosts that run this script (a file beside it remembers)
//   ignore-eof              keep running when the input closes
//
// Actions, separated by " | ": "ok [<values>]" and "error <hresult> <text>" answer the request;
// "say <line>" writes a line ($id is the request's id); "spew <n>" writes n bytes "x" and no
// line end; "sleep <ms>"; "exit <code>"; "crash";
// "stderr <text>"; "write <file> <text>" writes the text and CR LF into a file (a path of this
// machine); "silent" does nothing. A request that matches no rule gets the plain answer:
// "create" a new handle (1, 2, ...), "put" and "release" "ok", "call" "ok empty".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Rule {
    std::string request;
    std::string actions;
    std::string onceMarker; // empty: used every time
};

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string logPath;
std::string hello = "hello velkar-dock 2 x86";
std::string startup;
std::vector<Rule> rules;
bool ignoreEof = false;
int nextHandle = 1;

void writeLine(const std::string& line) {
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(1, out.data() + done, out.size() - done);
        if (n <= 0)
            std::exit(0);
        done += static_cast<size_t>(n);
    }
}

std::string replaceId(std::string text, const std::string& id) {
    for (size_t at = text.find("$id"); at != std::string::npos; at = text.find("$id", at))
        text.replace(at, 3, id);
    return text;
}

void runActions(const std::string& actions, const std::string& id) {
    size_t start = 0;
    while (start <= actions.size()) {
        size_t end = actions.find(" | ", start);
        if (end == std::string::npos)
            end = actions.size();
        const std::string action = actions.substr(start, end - start);
        start = end + 3;
        const size_t blank = action.find(' ');
        const std::string verb = action.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : action.substr(blank + 1);
        if (verb == "ok")
            writeLine(id + " ok" + (rest.empty() ? "" : " " + replaceId(rest, id)));
        else if (verb == "error")
            writeLine(id + " error " + rest);
        else if (verb == "say")
            writeLine(replaceId(rest, id));
        else if (verb == "spew") {
            const std::string bytes(static_cast<size_t>(std::stoi(rest)), 'x');
            if (::write(1, bytes.data(), bytes.size()) < 0)
                std::exit(0);
        } else if (verb == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        else if (verb == "exit")
            std::_Exit(std::stoi(rest));
        else if (verb == "crash")
            std::abort();
        else if (verb == "write") {
            const size_t gap = rest.find(' ');
            std::ofstream(rest.substr(0, gap), std::ios::binary)
                << (gap == std::string::npos ? "" : rest.substr(gap + 1)) << "\r\n";
        } else if (verb == "stderr")
            std::fprintf(stderr, "%s\n", rest.c_str());
        // "silent" and anything else: nothing
        if (end == actions.size())
            break;
    }
}

void answer(const std::string& line) {
    if (!logPath.empty()) {
        std::ofstream log(logPath, std::ios::app);
        log << line << "\n";
    }
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0 || line.find_first_not_of("0123456789") != blank) {
        writeLine("- error 80070057 malformed%20request");
        return;
    }
    const std::string id = line.substr(0, blank);
    const std::string request = line.substr(blank + 1);
    for (Rule& rule : rules) {
        if (request.compare(0, rule.request.size(), rule.request) != 0 ||
            (!rule.onceMarker.empty() && exists(rule.onceMarker)))
            continue;
        if (!rule.onceMarker.empty())
            std::ofstream(rule.onceMarker) << "used\n";
        runActions(rule.actions, id);
        return;
    }
    if (request.rfind("create ", 0) == 0)
        writeLine(id + " ok " + std::to_string(nextHandle++));
    else if (request.rfind("call ", 0) == 0)
        writeLine(id + " ok empty");
    else
        writeLine(id + " ok");
}

void readScript(const char* path) {
    std::ifstream script(path);
    std::string line;
    while (std::getline(script, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "log")
            logPath = rest;
        else if (key == "pidfile")
            std::ofstream(rest) << ::getpid() << "\n";
        else if (key == "hello")
            hello = rest;
        else if (key == "startup")
            startup = rest;
        else if (key == "ignore-eof")
            ignoreEof = true;
        else if (key == "on" || key == "once") {
            const size_t arrow = rest.find(" => ");
            rules.push_back(
                {rest.substr(0, arrow), arrow == std::string::npos ? "" : rest.substr(arrow + 4),
                 key == "once" ? std::string(path) + ".once" + std::to_string(rules.size())
                               : std::string()});
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc > 1)
        readScript(argv[1]);
    else if (const char* script = std::getenv("VELKAR_FAKE_DOCK_SCRIPT"))
        readScript(script);
    if (!logPath.empty()) {
        char cwd[4096] = {};
        const char* debug = std::getenv("WINEDEBUG");
        std::ofstream log(logPath, std::ios::app);
        log << "start cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?")
            << " WINEDEBUG=" << (debug ? debug : "-") << "\n";
    }
    if (!startup.empty())
        runActions(startup, "-");
    if (hello != "none")
        writeLine(hello);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        answer(line);
    }
    while (ignoreEof)
        ::pause();
    return 0;
}
