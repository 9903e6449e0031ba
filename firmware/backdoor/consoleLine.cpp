// The console's line assembly, cleaning, word reading, re-reads, command
// table, file-name confinement and peer allow-list (see consoleLine.h). The
// readers follow the C library's scanners field by field, so that a line
// reads as it always did, but never store past a field's limit and never
// take a number out of range of its type.
#include "consoleLine.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const cmd[kCommandCount] = {
    "initdds",
    "setdds",
    "settracelevel",
    "showparms",
    "showreadbacks",
    "recoverfault",
    "enableinternalfaultsimulation",
    "setfault",
    "maskallfaults",
    "helptof",
    "runstatereport",
    "setinternalfault",
    "printkbtrace",
    "shownetworkconnections",
    "showrtlog",
    "taskdelay",
    "<*",
    "i",
    "showruntable",
    "misc",
    "zanbortickle",
    "busspeed",
    "serverpumpdown",
    "setdac",
    "zanborreadback",
    "msepoke",
    "msepeek",
    "showsemlog",
    "leakcal",
    "tofversion",
    "serverstart",
    "serverstop",
    "serverarm",
    "servervent",
    "simfault",
    "newparms",
    "markdata",
    "dumpexperiments",
    "maskmbfaults",
    "clearmbfaults",
    "zerombfaults",
    "dataatomstats",
    "dspqstatus",
    "runqstatus",
    "netqstatus",
    "runtableinfo",
    "maskfault",
    "setcommfault",
    "clearcommfault",
    "zanboron",
    "zanboroff",
    "getreadbacks",
    "setcollisioncellrf",
    "setdeltav",
    "setocto2rf",
    "initdds2",
    "tunezone",
    "setcds",
    "turbo",
    "highvac",
    "sharedmemory",
    "semcheck",
    "vacstatus",
    "killde",
    "startde",
    "tracede",
    "stopfw",
    "showrevs",
    "plxpeek",
    "plxpoke",
    "ibscan",
    "ibdata",
    "ibtest",
    "setheater",
    "resetheaters",
    "ticklesystem",
    "linkcheck",
    "stoplinkcheck",
    "linklock",
    "linkunlock",
    "simsource",
    "bye",
    "lens2rftable",
    "pingde",
    "metadata",
    "trackdata",
    "mallocinfo",
    "mtrace",
    "enableacq",
    "disableacq",
    "reverse",
    "zanbortrace",
    "lockpoints",
    "acqspeed",
    "loadatom",
    "saveatom",
    "resetddsfreqquadpolarity",
    "appilamp",
    "usboff",
    "delaydata",
    "dualgain",
    "lockcal",
    "notimeout",
    "tracedualgain",
    "recal",
    "cycledualgain",
    "msestats",
    "enabledualgaininterpolation",
    "saturationthreshhold",
    "delayfilterselect",
    "fractionaldelayselect",
    "forceflavor",
    "serdesloopbacktest",
    "enableserdescheck",
    "disableserdescheck",
    "dspatom",
    "logsharedmemory",
    "locktransients",
    "mlevel",
    "hvmonitor",
    "stopsimdata",
    "disablezanborfaults",
    "testbaselinetracker",
    "disablebaselinetracker",
    "resetgain",
    "wendleautorecover",
    "fastswitchdelay",
    "setjitter",
    "enablexrm",
    "disablexrm",
    "memtraceenable",
    "memshow",
    "memblockshow",
    "lensdata",
    "lenscorrection",
    "dualgaininterpolationmode",
    "dsplog",
    "fakehvac",
    "newimsparms",
    "printparminfo",
    "repeatexperiment",
    "ifpoke",
    "disablefunnelstep",
    "zanborsendengine",
    "slicerver",
    "slicerhome",
    "slicermovetopos",
    "slicergetpos",
    "slicergetfaults",
    "usbslicerserialoff",
    "initslicer",
    "slicerruntimes",
    "slicerforcesend",
    "enableringremover",
    "zanbormodeoverride",
    "expandallatoms",
    "tracedataflow",
    "parmsettling",
    "ifburn",
    "ifkill",
};

namespace {

constexpr char kBackspace = 8;

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One field at a time over a line, as "%s", "%i", "%d", "%x", "%f" read it.
class FieldReader {
  public:
    explicit FieldReader(const char* text) : p_(text ? text : "") {}

    bool word(char* out, size_t maxChars) {
        skip();
        if (!*p_)
            return false;
        size_t n = 0;
        while (*p_ && !blank(*p_) && n < maxChars)
            out[n++] = *p_++;
        out[n] = '\0';
        return true;
    }
    bool integer(int base, int* out) {
        skip();
        if (!*p_)
            return false;
        char* end = nullptr;
        long long v = 0;
        if (base == 16)
            v = static_cast<long long>(std::strtoull(p_, &end, 16));
        else
            v = std::strtoll(p_, &end, base);
        if (end == p_)
            return false;
        p_ = end;
        // Wrapped to 32 bits as the scanners store into an int.
        *out = static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(v)));
        return true;
    }
    bool real(float* out) {
        skip();
        char* end = nullptr;
        const float v = std::strtof(p_, &end);
        if (end == p_)
            return false;
        p_ = end;
        *out = v;
        return true;
    }
    bool real(double* out) {
        skip();
        char* end = nullptr;
        const double v = std::strtod(p_, &end);
        if (end == p_)
            return false;
        p_ = end;
        *out = v;
        return true;
    }
    bool character(char* out) {
        skip();
        if (!*p_)
            return false;
        *out = *p_++;
        return true;
    }

  private:
    void skip() {
        while (*p_ && blank(*p_))
            ++p_;
    }
    const char* p_;
};

// The command word is read only to step over it.
bool skipWord(FieldReader& r) {
    char word[kWordChars + 1];
    return r.word(word, kWordChars);
}

} // namespace

bool ConsoleLineAssembler::feed(char c) {
    if (complete_) {
        length_ = 0;
        buffer_[0] = '\0';
        complete_ = false;
    }
    if (length_ == kLineBufferChars - 1 || c == '\n') {
        buffer_[length_] = '\0';
        complete_ = true;
        return true;
    }
    if (c == '\r')
        return false;
    if (c == '(' || c == ')' || c == ',')
        c = ' ';
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
    return false;
}

void ConsoleLineAssembler::forget() {
    explicit_bzero(buffer_, sizeof buffer_);
    length_ = 0;
    complete_ = false;
}

std::string consoleLineShown(const char* line) {
    char cleaned[kLineBufferChars];
    std::snprintf(cleaned, sizeof cleaned, "%s", line ? line : "");
    backdoorClean(cleaned);
    ConsoleWords words = parseConsoleWords(cleaned);
    const bool special = words.fields > 0 && std::strcmp(words.word, kSpecialModeWord) == 0;
    explicit_bzero(cleaned, sizeof cleaned);
    explicit_bzero(&words, sizeof words);
    if (special)
        return std::string(kSpecialModeWord) + " ****";
    return line ? line : "";
}

void backdoorClean(char* line) {
    if (std::strlen(line) > static_cast<size_t>(kCleanLineChars))
        line[kCleanLineChars] = '\0';
    size_t kept = 0;
    for (size_t i = 0; line[i]; ++i) {
        if (line[i] == kBackspace) {
            if (kept > 0)
                --kept;
            continue;
        }
        line[kept++] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    line[kept] = '\0';
}

ConsoleWords parseConsoleWords(const char* cleaned) {
    ConsoleWords w;
    FieldReader r(cleaned);
    if (!r.word(w.word, kWordChars))
        return w;
    w.fields = 1;
    for (int& a : w.args) {
        if (!r.integer(0, &a))
            break;
        ++w.fields;
    }
    return w;
}

int backdoorCommand(const char* word) {
    if (word[0] == '<')
        return kScriptCommand;
    for (int i = 0; i < kCommandCount; ++i)
        if (i != kScriptCommand && std::strcmp(word, cmd[i]) == 0)
            return i;
    return kCommandCount;
}

int parseHexFields(const char* cleaned, unsigned* first, unsigned* second) {
    FieldReader r(cleaned);
    if (!skipWord(r))
        return 0;
    int fields = 1;
    int v = 0;
    if (!r.integer(16, &v))
        return fields;
    *first = static_cast<unsigned>(v);
    ++fields;
    if (!r.integer(16, &v))
        return fields;
    *second = static_cast<unsigned>(v);
    ++fields;
    for (int i = 0; i < 4 && r.integer(0, &v); ++i)
        ++fields;
    return fields;
}

int parseDualGainFields(const char* cleaned, DualGainFields* out) {
    FieldReader r(cleaned);
    if (!skipWord(r))
        return 0;
    int fields = 1;
    int* ints[] = {&out->override, &out->mode, &out->filterEnable, &out->filterSelect,
                   &out->preampOffset};
    for (int* v : ints) {
        if (!r.integer(10, v))
            return fields;
        ++fields;
    }
    if (!r.real(&out->gainRatio))
        return fields;
    ++fields;
    if (!r.real(&out->delay))
        return fields;
    ++fields;
    if (!r.integer(10, &out->threshold))
        return fields;
    return fields + 1;
}

int parseWordAndFloat(const char* cleaned, float* value) {
    FieldReader r(cleaned);
    if (!skipWord(r))
        return 0;
    return r.real(value) ? 2 : 1;
}

int parseIntAndTwoFloats(const char* cleaned, int* n, float* first, float* second) {
    FieldReader r(cleaned);
    if (!skipWord(r))
        return 0;
    if (!r.integer(10, n))
        return 1;
    if (!r.real(first))
        return 2;
    return r.real(second) ? 4 : 3;
}

int parseIfPokeFields(const char* received, IfPokeFields* out) {
    FieldReader r(received);
    if (!skipWord(r))
        return 0;
    if (!r.word(out->selector, kWordChars))
        return 1;
    out->count = 0;
    while (out->count < kIfPokeChars && r.character(&out->chars[out->count]))
        ++out->count;
    return 2 + out->count;
}

int parseNameAfterWord(const char* received, char* name, size_t maxChars) {
    FieldReader r(received);
    if (!skipWord(r))
        return 0;
    return r.word(name, maxChars) ? 2 : 1;
}

int parseIntAndName(const char* received, int* n, char* name, size_t maxChars) {
    FieldReader r(received);
    if (!skipWord(r))
        return 0;
    if (!r.integer(10, n))
        return 1;
    return r.word(name, maxChars) ? 3 : 2;
}

std::string scriptNameOf(const char* cleaned) {
    const std::string line(cleaned, strnlen(cleaned, kScriptLineChars));
    const size_t lt = line.find('<');
    if (lt == std::string::npos)
        return {};
    char name[kWordChars + 1] = {};
    FieldReader r(line.c_str() + lt + 1);
    return r.word(name, kWordChars) ? std::string(name) : std::string();
}

bool consolePathInside(const std::string& folder, const std::string& name, std::string* path,
                       std::string* why) {
    if (name.empty()) {
        *why = "no file name given";
        return false;
    }
    if (name[0] == '/') {
        *why = "absolute paths are not accepted; give a name inside " + folder;
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            *why = "\"..\" is not accepted in a file name; give a name inside " + folder;
            return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    *path = folder + "/" + name;
    return true;
}

namespace {

// Calls f with each blank-trimmed entry of the list.
template <class F>
bool eachEntry(const std::string& list, F f) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string entry =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!entry.empty() && blank(entry.front()))
            entry.erase(entry.begin());
        while (!entry.empty() && blank(entry.back()))
            entry.pop_back();
        if (!f(entry))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool parseAddress(const std::string& text, in_addr* out) {
    return inet_pton(AF_INET, text.c_str(), out) == 1;
}

} // namespace

bool consoleAllowListValid(const std::string& list) {
    if (list.empty())
        return true;
    return eachEntry(list, [](const std::string& e) {
        in_addr a{};
        return parseAddress(e, &a);
    });
}

bool consolePeerAllowed(const std::string& list, const char* peer) {
    if (list.empty())
        return true;
    in_addr who{};
    if (!peer || !parseAddress(peer, &who))
        return false;
    bool found = false;
    eachEntry(list, [&](const std::string& e) {
        in_addr a{};
        if (parseAddress(e, &a) && a.s_addr == who.s_addr)
            found = true;
        return !found;
    });
    return found;
}
